woodland_path <- system.file("extdata", "woodland.txt", package = "varisp")
binary <- Sys.getenv("VARISP_BINARY")

# The command line's run of a data file: its tables (every field as text) and its report.
cli_run <- function(path, args) {
  dir <- tempfile()
  report <- tempfile()
  status <- system2(binary, c("--quiet", args, "--tables", dir, path, report))
  expect_equal(status, 0L)
  tables <- lapply(c(classes = "classes", moran = "moran", geary = "geary", correlations = "correlations",
                     run = "run"),
                   function(t) read.delim(file.path(dir, paste0(t, ".tsv")), colClasses = "character",
                                          na.strings = character(0)))
  list(tables = tables, report = readLines(report, warn = FALSE))
}

# A table of R's against the same table as the TSV file holds it (every field as text): text
# and whole numbers as they are, single-precision values as their 9 digits, doubles (written
# with the fewest digits that read back) read back to exactly the same value.
expect_same_table <- function(table, tsv, label) {
  doubles <- c("max_distance", "mean_distance", "p_lower", "p_upper", "p_two_sided", "p_perm", "p_holm", "perm_sd",
               "z_perm", "expected", "var_normal", "z_normal", "p_normal", "var_random", "z_random", "p_random")
  expect_identical(names(table), names(tsv), label = label)
  expect_identical(nrow(table), nrow(tsv), label = label)
  if (nrow(tsv) == 0L) return(invisible())
  for (col in names(table)) {
    v <- table[[col]]
    text <- tsv[[col]]
    got <- if (is.character(v)) {
      identical(ifelse(is.na(v), "", v), text)   # an empty cell is NA
    } else if (is.integer(v)) {
      identical(ifelse(is.na(v), "", as.character(v)), text)
    } else if (col %in% doubles) {
      identical(v, ifelse(text == "", NA_real_, as.numeric(text)))
    } else {
      identical(ifelse(is.na(v), "", sprintf("%.9g", v)), text)
    }
    expect_true(got, label = paste(label, col))
  }
}

# The column guide (help page column_classes): the text and whole-number columns of the
# tables; every other column holds doubles.
guide_classes <- function(file) {
  if (basename(file) == "run.tsv") return(c(key = "character", value = "character"))
  header <- strsplit(readLines(file, n = 1L, warn = FALSE), "\t")[[1L]]
  text <- c("analysis", "variable", "statistic", "scheme", "distance_range", "added", "kind", "variable1",
            "variable2")
  whole <- c("row", "class", "pairs", "permutations")
  stats::setNames(ifelse(header %in% text, "character", ifelse(header %in% whole, "integer", "numeric")), header)
}

# A table against read.delim of its file: the same columns of the same types, text and whole
# numbers identical, every number identical but for R's reader itself, which does not round
# every decimal text to the nearest double (it reads 0.0929178308523207 one unit in the last
# place away): the table holds the nearest double, as pandas and the library read it.
expect_same_as_read <- function(table, theirs, label) {
  expect_identical(vapply(table, class, ""), vapply(theirs, class, ""), label = label)
  expect_identical(nrow(table), nrow(theirs), label = label)
  for (col in names(theirs)) {
    a <- table[[col]]
    b <- theirs[[col]]
    if (!is.double(b)) {
      expect_identical(a, b, label = paste(label, col))
      next
    }
    expect_identical(is.na(a), is.na(b), label = paste(label, col))
    off <- abs(a - b) / pmax(abs(b), .Machine$double.xmin)
    expect_true(all(off[!is.na(b)] <= .Machine$double.eps), label = paste(label, col))
  }
}

test_that("the tables equal read.delim of the command line's files with the guide's types", {
  skip_if(binary == "", "VARISP_BINARY is not set: the command-line comparison needs the program")
  cases <- list(list(by_type = TRUE, engine = "specified"), list(by_type = FALSE, engine = "specified"),
                list(by_type = FALSE, engine = "large"))
  w <- read_varisp(woodland_path)
  for (case in cases) {
    dir <- tempfile()
    status <- system2(binary, c("--quiet", "--permutations", "199", "--seed", "17", "--by-type",
                                if (case$by_type) "yes" else "no", "--engine", case$engine, "--tables", dir,
                                woodland_path, tempfile()))
    expect_equal(status, 0L)
    result <- suppressWarnings(correlogram(w, permutations = 199, seed = 17, by_type = case$by_type,
                                           engine = case$engine, progress = FALSE))
    back <- read_tables(dir)
    for (table in c("classes", "moran", "geary", "correlations")) {
      file <- file.path(dir, paste0(table, ".tsv"))
      theirs <- read.delim(file, colClasses = guide_classes(file), na.strings = "")
      label <- paste(case$engine, case$by_type, table)
      expect_same_as_read(result[[table]], theirs, label)
      expect_same_as_read(back[[table]], theirs, label)
      expect_identical(column_classes(file), guide_classes(file), label = label)
    }
    # By type too, the analysis over all individuals, with its Geary's c.
    expect_true("all" %in% result$moran$analysis, label = case$engine)
    expect_true(nrow(result$geary) > 0L && all(result$geary$analysis == "all"))
  }
  expect_error(column_classes("pairs"), "table = pairs is not moran", fixed = TRUE)
})

test_that("read_varisp gives the data, the class definition and NA for missing data", {
  w <- read_varisp(woodland_path)
  expect_equal(dim(w), c(150L, 3L + 4L))
  expect_equal(names(w), c("name", "x", "y", "height", "dbh", "bark", "seeds"))
  expect_equal(attr(w, "bounds"), c(100, 200, 400, 700, 1100))
  expect_null(attr(w, "classes"))
  expect_equal(attr(w, "missing_value"), -9)
  expect_true(anyNA(w$bark))
  expect_false(any(w$bark == -9, na.rm = TRUE))
  expect_equal(sort(unique(w$name)), c("beech", "hornbeam"))
})

test_that("correlogram gives the command line's values and matrices for the same seed", {
  skip_if(binary == "", "VARISP_BINARY is not set: the command-line comparison needs the program")
  cases <- list(list(by_type = TRUE, args = c("--by-type", "yes")), list(by_type = FALSE, args = c("--by-type", "no")))
  for (case in cases) {
    cli <- cli_run(woodland_path, c("--permutations", "200", case$args, "--seed", "17", "--matrices", "all"))
    result <- correlogram(read_varisp(woodland_path), permutations = 200, by_type = case$by_type, seed = 17,
                          matrices = "all", progress = FALSE)
    for (table in c("classes", "moran", "geary", "correlations")) {
      expect_same_table(result[[table]], cli$tables[[table]], table)
    }
    same <- c("version", "seed", "permutations", "analyses_by_type", "matrices", "individuals", "variables",
              "locations", "classes", "class_mode", "distance", "type1", "type2")
    run <- cli$tables$run
    expect_identical(result$run$value[match(same, result$run$key)], run$value[match(same, run$key)])
    # The report's matrix of distances and list of pairs, as it prints them.
    report <- cli$report
    first <- which(report == "Matrix of spatial distances") + 2L
    rows <- strsplit(report[first:(first + 149L)], "\t")
    expect_identical(t(vapply(rows, function(r) r[-1L], character(150))),
                     unname(matrix(sprintf("%.4f", result$distances), 150)))
    pairs <- which(startsWith(report, "Name i\t")) + 1L
    lines <- paste0(report[pairs:(pairs + 150L * 149L / 2L - 1L)], "\t.")   # keeps trailing empty cells
    listed <- do.call(rbind, strsplit(lines, "\t"))
    upper <- which(upper.tri(result$distances), arr.ind = TRUE)
    upper <- upper[order(upper[, "row"], upper[, "col"]), ]
    coef <- result$coefficients[["weighted average"]][upper]
    expect_identical(listed[, 6L], ifelse(is.na(coef), "", sprintf("%.6f", coef)))
  }
})

test_that("the faults of a re-implemented front end stay mended", {
  w <- read_varisp(woodland_path)
  set.seed(2)
  shuffled <- w[sample(nrow(w)), ]
  long <- data.frame(x = c(0, 1, 2, 3, 5), y = c(0, 1, 0, 1, 3), height_above_ground_m = c(1, 2, 3, 4, 6),
                     height_above_ground_cm = c(3, 1, 2, 5, 4))
  huge <- data.frame(x = c(0, 1, 2, 3, 5), y = c(0, 1, 0, 1, 3), v = c(-123456789, -123456790, 0, 5, 7))
  cases <- list(
    list(name = "shuffled rows warn with the command line's rule",
         run = quote(correlogram(shuffled, by_type = FALSE)),
         warning = "share their coordinates with individuals on rows not next to them",
         check = function(r) expect_equal(r$run$value[r$run$key == "locations"], "147")),
    list(name = "long names stay whole and distinct",
         run = quote(correlogram(long, classes = 2, distance = "euclidean")), warning = NA,
         check = function(r) expect_setequal(unique(r$moran$variable),
                                             c("weighted average", "unweighted average",
                                               "height_above_ground_m", "height_above_ground_cm"))),
    list(name = "values around -1.2e8 are never missing",
         run = quote(correlogram(huge, classes = 2, distance = "euclidean")), warning = NA,
         check = function(r) {
           # Moran's I of each class by brute force in double, from the values as floats.
           v <- c(-123456792, -123456792, 0, 5, 7)
           m <- mean(v)
           z <- (v - m) / sqrt(mean((v - m)^2))
           d <- as.matrix(dist(cbind(huge$x, huge$y)))
           bounds <- r$classes$max_distance
           pairs <- which(upper.tri(d), arr.ind = TRUE)
           cls <- vapply(d[pairs], function(dd) which(dd <= bounds)[1L], integer(1))
           expected <- tapply(z[pairs[, 1]] * z[pairs[, 2]], cls, mean) + 1 / (length(v) - 1)
           got <- r$moran$observed[r$moran$statistic == "I" & r$moran$row == 0L]
           expect_equal(got, as.vector(expected), tolerance = 1e-5)
         }),
    list(name = "a thread count of 10000 runs capped",
         run = quote(correlogram(w, permutations = 280, threads = 10000, seed = 1, progress = FALSE)),
         warning = "add by_type = TRUE",
         check = function(r) expect_lte(as.integer(r$run$value[r$run$key == "threads"]), parallel::detectCores())),
    # 7 classes: with 279 permutations p_holm is 0.05 at best, not below.
    list(name = "too few permutations for Holm's adjustment",
         run = quote(correlogram(w, permutations = 279, by_type = FALSE, seed = 1, progress = FALSE)),
         warning = paste("no class can pass Holm's adjustment (p_holm < 0.05): over 7 tested classes the smallest",
                         "P value must be below 0.05/7, and with 279 permutations it is at least 2/280;",
                         "permutations = 280 or more would allow it"),
         check = function(r) expect_false(any(r$moran$p_holm < 0.05, na.rm = TRUE)))
  )
  for (case in cases) {
    if (is.na(case$warning)) {
      expect_silent(r <- suppressMessages(eval(case$run)))
    } else {
      expect_warning(r <- suppressMessages(eval(case$run)), case$warning, fixed = TRUE)
    }
    case$check(r)
  }
  # Values that become one float below -2^24 are still values, on the command line too.
  path <- tempfile(fileext = ".txt")
  write_varisp(huge, path, classes = 2)
  back <- read_varisp(path, distance = "euclidean")
  expect_false(anyNA(back$v))
  expect_equal(back$v[1:2], c(-123456792, -123456792))
})

test_that("seed_source says where the seed came from, and R's generator repeats a run", {
  w <- read_varisp(woodland_path)
  source_of <- function(r) r$run$value[r$run$key == "seed_source"]
  seed_of <- function(r) r$run$value[r$run$key == "seed"]
  set.seed(5)
  a <- suppressWarnings(correlogram(w, permutations = 40, progress = FALSE))
  set.seed(5)
  b <- suppressWarnings(correlogram(w, permutations = 40, progress = FALSE))
  expect_identical(a$moran, b$moran)
  expect_equal(source_of(a), "r")
  given <- suppressWarnings(correlogram(w, permutations = 40, seed = as.integer(seed_of(a)), progress = FALSE))
  expect_identical(given$moran, a$moran)
  expect_equal(source_of(given), "option")
})

test_that("warnings about the data speak of the package's arguments", {
  lonlat <- tempfile(fileext = ".txt")
  writeLines(c("3\t1\t-9\tv", "0", "a\t12.35\t45.68\t1", "b\t14.46\t46.79\t2",
               "c\t13.57\t44.89\t3", "END"), lonlat)
  expect_warning(d <- read_varisp(lonlat), "use distance = \"great-circle\"", fixed = TRUE)
  expect_silent(read_varisp(lonlat, distance = "euclidean"))   # chosen: no warning
  expect_silent(correlogram(d, distance = "great-circle", progress = FALSE))
  expect_warning(correlogram(d), "use distance = \"great-circle\"", fixed = TRUE)
})

test_that("read_varisp takes a number whole or refuses it, as the command line does", {
  file <- tempfile(fileext = ".txt")
  lines <- function(third) c("3\t1\t-9\tv", "0", "a\t200\t0\t1.5", third, "c\t202\t5\t3", "END")
  for (case in list(c("b\t201\t2\t2,5", "cannot read float from 2,5"), c("b\t201\t2\t  ", "cannot read float from   "),
                    c("b\t201\t2\t0x2", "cannot read float from 0x2"))) {
    writeLines(lines(case[1]), file)
    expect_error(read_varisp(file), case[2], fixed = TRUE)
  }
  writeLines(lines("b\t201\t2\t2.5 cm"), file)
  expect_warning(d <- read_varisp(file), "a number followed by text on line 4 ('2.5 cm')", fixed = TRUE)
  expect_equal(d$v, c(1.5, 2.5, 3))
})

test_that("without a class definition, Sturges' rule with a message", {
  d <- data.frame(x = 1:20, y = (1:20)^2 %% 7, v = sin(1:20))
  expect_message(r <- correlogram(d, distance = "euclidean"), "9 classes of about equal numbers of pairs")
  expect_equal(r$run$value[r$run$key == "class_mode"], "equal_count")
  expect_equal(r$run$value[r$run$key == "classes"], "9")
  expect_identical(unique(r$moran$variable), "v")
  # No permutations: print says what was tested, the analytic tests.
  expect_output(print(r), "No permutation test (permutations = 0)", fixed = TRUE)
})

test_that("write_varisp and read_varisp round-trip with the fewest digits", {
  w <- read_varisp(woodland_path)
  path <- tempfile(fileext = ".txt")
  write_varisp(w, path)
  expect_identical(read_varisp(path), w)
  expect_false(any(grepl("000000", readLines(path))))   # no 19.760000228881836
  d <- data.frame(site = c("a", "b", "c", "d"), lon = c(0, 1, 2, 3.5), lat = c(0, 1, 0, 1),
                  v = c(1.5, NA, 2.25, 3))
  write_varisp(d, path, x = "lon", y = "lat", name = "site", classes = 2, missing_value = -1)
  back <- read_varisp(path, distance = "euclidean")
  expect_equal(back$v, d$v)
  expect_equal(back$x, d$lon)
  expect_equal(attr(back, "classes"), 2L)
  expect_equal(attr(back, "missing_value"), -1)
})

test_that("bounds follow the data file's rule: those that do not ascend make classes of no pair", {
  w <- read_varisp(woodland_path)
  # As the command line's run of the file with 3, 400, 200 and -5 on its line 2.
  r <- suppressWarnings(correlogram(w, bounds = c(400, 200, -5)))
  expect_identical(r$classes$distance_range, c("0", "(0, 400]", "none", "none", "(400, 1150.06]"))
  expect_identical(r$classes$pairs, c(190L, 3900L, 0L, 0L, 7085L))
})

test_that("bad input gives errors that name the argument", {
  w <- read_varisp(woodland_path)
  cases <- list(
    list(quote(correlogram(w, variables = "name")), "not numeric: name"),
    list(quote(correlogram(w, variables = "nothing")),
         "variables = \"nothing\" is not a column of data, whose columns are name, x, y, height, dbh, bark, seeds"),
    list(quote(correlogram(w[1, ])), "the data hold 1 individual(s): at least 2 are needed"),
    list(quote(correlogram(within(w, name[c(8, 58)] <- NA))), "'name' is missing on rows 8, 58"),
    list(quote(correlogram(w[rep(1:150, 34), ], engine = "specified")),
         "the specified engine takes at most 4999 individuals"),
    list(quote(correlogram(within(w, x[3] <- NA))), "coordinate missing on row 3"),
    list(quote(correlogram(w, permutations = 39)), "permutations = 39 is not 0 or a number from 40 to 10000"),
    list(quote(correlogram(w, permutations = NA)), "'permutations' must be one whole number"),
    list(quote(correlogram(w, seed = 0)), "seed = 0 is not a number from 1 to 2147483646"),
    list(quote(correlogram(w, seed = NA_integer_)), "'seed' must be one whole number"),
    list(quote(correlogram(w, threads = 0)), "threads = 0 is not a number of threads from 1 on"),
    list(quote(correlogram(w, threads = NA)), "'threads' must be one whole number or NULL"),
    list(quote(correlogram(w, x = "lon")), "x = \"lon\" is not a column of data, whose columns are name, x, y"),
    list(quote(correlogram(w, bounds = 1, classes = 2)), "classes = 2 is not allowed together with bounds"),
    list(quote(correlogram(w, bounds = c(10, Inf))), "bounds = 10, inf is not a list of finite numbers"),
    list(quote(correlogram(w, classes = 0)), "classes = 0 is not a number of classes from 1 to 101"),
    list(quote(correlogram(w, distance = "great-circle")), "latitude outside -90..90 on row 1"),
    list(quote(correlogram(within(w, name <- "one"), by_type = TRUE)), "by_type = TRUE: the individuals"),
    list(quote(correlogram("not a data frame")), "'data' must be a data frame"),
    list(quote(read_varisp(tempfile())), "cannot open inputfile"),
    list(quote(write_varisp(within(w, name[3] <- "END"), tempfile())), "names = END is read as the END line")
  )
  for (case in cases) {
    expect_error(suppressWarnings(eval(case[[1]])), case[[2]], fixed = TRUE, label = deparse(case[[1]]))
  }
  bad <- tempfile()
  writeLines(c("2\t1\t-9\tv", "0", "a\t0\t0\t1", "b\t1\t1\tNA", "END"), bad)
  expect_error(read_varisp(bad), "cannot read float from NA", fixed = TRUE)
})

test_that("UTF-8 names go through the data file, the tables and R whole", {
  skip_if(binary == "", "VARISP_BINARY is not set")
  d <- data.frame(name = c("Fagus_sylvaticé", "Fagus_sylvaticé", "Quercus"), x = c(0, 1, 0), y = c(0, 0, 2),
                  "hauteur_é" = c(1, 2, 4), check.names = FALSE)
  path <- tempfile(fileext = ".txt")
  write_varisp(d, path, classes = 2)
  back <- read_varisp(path, distance = "euclidean")
  expect_identical(names(back)[4], "hauteur_é")
  expect_identical(back$name[1], "Fagus_sylvatic")   # 15 bytes: the e-acute is not cut in half
  expect_true(all(validUTF8(back$name)))
  cli <- cli_run(path, c("--permutations", "0", "--seed", "1"))
  r <- correlogram(d, classes = 2, distance = "euclidean")
  expect_identical(unique(r$moran$variable), "hauteur_é")
  expect_identical(unique(cli$tables$moran$variable), "hauteur_é")
})

test_that("print, plot, read_tables and as.data.frame", {
  result <- correlogram(read_varisp(woodland_path), permutations = 999, by_type = TRUE, seed = 3,
                        matrices = "averages", progress = FALSE)
  expect_output(print(result), "Classes with Holm-adjusted P < 0.05")
  # A class beyond every arrangement: p_perm 2/1000, times the 7 classes of Holm's first step.
  expect_output(print(result), "(P = 0.014)", fixed = TRUE)
  expect_identical(as.data.frame(result), result$moran)
  expect_equal(dim(result$distances), c(150L, 150L))
  expect_equal(names(result$coefficients), c("weighted average", "unweighted average"))
  png_file <- tempfile(fileext = ".png")
  grDevices::png(png_file, width = 800, height = 600)
  plot(result, analysis = "between", vars = c("height", "dbh"), unit = "m")
  grDevices::dev.off()
  expect_gt(file.size(png_file), 1000)
  expect_error(plot(result, vars = "nothing"), "'vars' names rows the run lacks: nothing", fixed = TRUE)
  grDevices::png(png_file, width = 800, height = 600)
  plot(result, statistic = "geary")   # by type: the analysis over all individuals
  grDevices::dev.off()
  expect_error(plot(result, statistic = "geary", analysis = "between"), "'analysis' must be one of: all",
               fixed = TRUE)
  expect_error(plot(result, analysis = "between", statistc = "geary"),
               "plot() of a varisp result has no argument 'statistc'", fixed = TRUE)
  all <- correlogram(read_varisp(woodland_path), permutations = 99, by_type = FALSE, seed = 3, progress = FALSE)
  expect_true(all(all$geary$statistic == "c") && nrow(all$geary) == 4L * nrow(all$classes))
  grDevices::png(png_file, width = 800, height = 600)
  plot(all, statistic = "geary", unit = "m")
  grDevices::dev.off()
  expect_gt(file.size(png_file), 1000)
  skip_if(binary == "", "VARISP_BINARY is not set")
  dir <- tempfile()
  system2(binary, c("--quiet", "--permutations", "999", "--by-type", "yes", "--seed", "3", "--tables", dir,
                    woodland_path, tempfile()))
  from_files <- read_tables(dir)
  expect_identical(from_files$moran, result$moran)
  expect_identical(from_files$geary, result$geary)
  expect_identical(from_files$classes, result$classes)
})

test_that("the analytic tests of I and c agree with spdep's moran.test and geary.test", {
  skip_if_not_installed("spdep")
  # Distinct places (multiples of 1/16: the same as floats), no missing value, classes by
  # bounds; the values given to spdep rounded to single precision as the program reads them.
  set.seed(20261217)
  n <- 60L
  cells <- sample(0:399, n)
  d <- data.frame(name = "p", x = (cells %% 20L) + 0.0625 * sample(0:15, n, TRUE),
                  y = (cells %/% 20L) + 0.0625 * sample(0:15, n, TRUE))
  d$v <- rnorm(n) + d$x / 4
  d$w <- rexp(n)
  single <- function(v) readBin(writeBin(v, raw(), size = 4L), "double", size = 4L, n = length(v))
  result <- correlogram(d, x = "x", y = "y", variables = c("v", "w"), bounds = c(3, 6, 10, 15),
                        permutations = 0, seed = 1, progress = FALSE, distance = "euclidean")
  coords <- cbind(d$x, d$y)
  limits <- c(0, result$classes$max_distance)
  close <- function(got, want, what) {
    expect_true(abs(got - want) <= 1e-5 * max(abs(want), 1), label = paste0(what, ": ", got, " vs ", want))
  }
  compared <- 0L
  for (c in seq_len(nrow(result$classes))) {
    nb <- spdep::dnearneigh(coords, limits[c], limits[c + 1L], bounds = c("GT", "LE"))
    lw <- spdep::nb2listw(nb, style = "B", zero.policy = TRUE)
    if (sum(spdep::card(nb)) < 4L) next   # fewer than two pairs: no moments
    for (v in c("v", "w")) {
      values <- single(d[[v]])
      i_row <- result$moran[result$moran$statistic == "I" & result$moran$variable == v & result$moran$class == c, ]
      c_row <- result$geary[result$geary$variable == v & result$geary$class == c, ]
      for (random in c(FALSE, TRUE)) {
        what <- paste(v, "class", c, if (random) "randomisation" else "normality")
        mt <- spdep::moran.test(values, lw, randomisation = random, zero.policy = TRUE,
                                alternative = "two.sided", adjust.n = FALSE)
        gt <- spdep::geary.test(values, lw, randomisation = random, zero.policy = TRUE,
                                alternative = "two.sided", adjust.n = FALSE)
        col <- if (random) c("var_random", "z_random", "p_random") else c("var_normal", "z_normal", "p_normal")
        close(i_row$observed - 1 / (n - 1), mt$estimate[["Moran I statistic"]], paste(what, "I"))
        close(i_row[[col[1]]], mt$estimate[["Variance"]], paste(what, "var I"))
        close(i_row[[col[2]]], mt$statistic[[1]], paste(what, "z I"))
        close(i_row[[col[3]]], mt$p.value, paste(what, "P I"))
        close(c_row$observed, gt$estimate[["Geary C statistic"]], paste(what, "c"))
        close(c_row[[col[1]]], gt$estimate[["Variance"]], paste(what, "var c"))
        # spdep's z of c is (1 - c) / sd; the tables' is (c - 1) / sd, as for every z.
        close(c_row[[col[2]]], -gt$statistic[[1]], paste(what, "z c"))
        close(c_row[[col[3]]], gt$p.value, paste(what, "P c"))
        compared <- compared + 1L
      }
    }
  }
  expect_gte(compared, 12L)
})

test_that("the large engine gives the specified engine's statistics and refuses what it cannot do", {
  w <- read_varisp(woodland_path)
  a <- correlogram(w, permutations = 280, by_type = FALSE, seed = 5, progress = FALSE, engine = "specified")
  said <- character(0)
  withCallingHandlers(
    b <- correlogram(w, permutations = 280, by_type = FALSE, seed = 5, progress = FALSE, engine = "large"),
    warning = function(w) {
      said <<- c(said, conditionMessage(w))
      invokeRestart("muffleWarning")
    })
  expect_true(any(startsWith(said, paste("the large engine runs (as asked, for 150 individuals): the regressions",
                                         "on distance are not tested"))), label = paste(said, collapse = "; "))
  expect_true(any(grepl("averages over variables are not tested by the large engine", said, fixed = TRUE)))
  i <- a$moran$statistic == "I"
  expect_equal(b$moran$observed[i], a$moran$observed[i], tolerance = 1e-5)
  expect_equal(b$geary$observed, a$geary$observed, tolerance = 1e-5)
  expect_equal(b$classes, a$classes)
  expect_identical(b$run$value[b$run$key == "engine"], "large")
  expect_error(correlogram(w, by_type = TRUE, engine = "large", progress = FALSE), "by_type", fixed = TRUE)
  expect_error(correlogram(w, matrices = "all", engine = "large", progress = FALSE), "matrices", fixed = TRUE)
})

test_that("a variable without two different values is named in a warning", {
  d <- data.frame(x = c(0, 1, 2, 3, 5), y = c(0, 1, 0, 1, 3), v = c(1, 2, 3, 4, 6), c = 7, m = NA_real_)
  expect_warning(r <- correlogram(d, classes = 2, progress = FALSE, distance = "euclidean"),
                 "the variables c (every value equal), m (no value): their statistics are empty", fixed = TRUE)
  expect_true(all(is.na(r$moran$observed[r$moran$variable == "c"])))
  expect_false(all(is.na(r$moran$observed[r$moran$variable == "v"])))
})

test_that("print names the classes by distance and the classes the program added; summary", {
  w <- read_varisp(woodland_path)
  # 999 permutations: enough for Holm's adjustment over the 7 classes.
  r <- suppressWarnings(correlogram(w, permutations = 999, by_type = FALSE, seed = 1, progress = FALSE))
  expect_identical(class_labels(r), c(`1` = "0", `2` = "(0, 100]", `3` = "(100, 200]", `4` = "(200, 400]",
                                      `5` = "(400, 700]", `6` = "(700, 1100]", `7` = "(1100, 1150.06]"))
  expect_identical(added_classes(r), c(`1` = "individuals share places", `7` = "pairs lie beyond the last bound"))
  text <- capture.output(print(r))
  expect_true(any(grepl("1: 0 (added: individuals share places)", text, fixed = TRUE)))
  expect_true(any(grepl("7: (1100, 1150.06] (added: pairs lie beyond the last bound)", text, fixed = TRUE)))
  d <- data.frame(x = c(0, 1, 3, 6, 10), y = 0, v = c(1, 2, 4, 3, 5))
  expect_identical(added_classes(correlogram(d, bounds = c(2, 10), progress = FALSE, distance = "euclidean")),
                   character(0))

  s <- summary(r)
  expect_identical(names(s), c("analysis", "variable", "classes_tested", "significant", "chisq", "p_chisq"))
  h <- s[s$variable == "height", ]
  i <- r$moran[r$moran$variable == "height" & r$moran$statistic == "I", ]
  chisq <- r$moran[r$moran$variable == "height" & r$moran$statistic == "chisq", ]
  expect_identical(h$classes_tested, sum(!is.na(i$p_two_sided)))
  expect_identical(c(h$chisq, h$p_chisq), c(chisq$observed, chisq$p_perm))
  low <- i[!is.na(i$p_holm) & i$p_holm < 0.05, ]
  expect_identical(strsplit(h$significant, "; ")[[1L]],
                   paste(class_labels(r)[as.character(low$class)], ifelse(low$observed > low$perm_mean, "+", "-")))
  expect_true(grepl("(0, 100] +", h$significant, fixed = TRUE))
  expect_output(print(s), "chi-square over the classes")
})

test_that("plot greys a class of few pairs and keeps it out of the scale", {
  set.seed(3)
  d <- data.frame(x = c(runif(20, 0, 10), 1000), y = c(runif(20, 0, 10), 0), v = c(rnorm(20), 40))
  r <- correlogram(d, bounds = c(5, 20), permutations = 99, seed = 2, progress = FALSE)
  i <- r$moran[r$moran$statistic == "I", ]
  expect_identical(i$pairs < 30L, c(FALSE, FALSE, TRUE))
  seen <- new.env()
  seen$ylim <- list()
  trace("plot.window", where = asNamespace("graphics"), print = FALSE,
        tracer = bquote(assign("ylim", c(get("ylim", .(seen)), list(ylim)), envir = .(seen))))
  on.exit(untrace("plot.window", where = asNamespace("graphics")))
  grDevices::png(tempfile(fileext = ".png"))
  plot(r, vars = "v")
  grDevices::dev.off()
  ylim <- seen$ylim[[1L]]
  v <- i[i$variable == "v", ]
  expect_true(all(v$observed[1:2] >= ylim[1L] & v$observed[1:2] <= ylim[2L]))
  expect_true(v$observed[3L] < ylim[1L])   # the far place's 20 pairs: far below, not in the scale
})

test_that("an sf object of points gives the plain frame's results with the distance its CRS means", {
  skip_if_not_installed("sf")
  set.seed(7)
  d <- data.frame(lon = runif(40, -5, 5), lat = runif(40, 40, 50), v = rnorm(40), w = rnorm(40))
  geo <- sf::st_as_sf(d, coords = c("lon", "lat"), crs = 4326)
  plain <- correlogram(d, x = "lon", y = "lat", distance = "great-circle", classes = 4, permutations = 99,
                       seed = 3, progress = FALSE)
  spatial <- correlogram(geo, classes = 4, permutations = 99, seed = 3, progress = FALSE)
  for (table in c("moran", "geary", "classes")) expect_identical(spatial[[table]], plain[[table]], label = table)
  expect_identical(spatial$run$value[spatial$run$key == "distance"], "great-circle")
  expect_identical(spatial$unit, "km")

  utm <- sf::st_transform(geo, 32631)   # metres on a plane
  xy <- sf::st_coordinates(utm)
  flat <- correlogram(data.frame(x = xy[, 1], y = xy[, 2], v = d$v, w = d$w), classes = 4, permutations = 99,
                      seed = 3, progress = FALSE)
  projected <- correlogram(utm, classes = 4, permutations = 99, seed = 3, progress = FALSE)
  for (table in c("moran", "geary", "classes")) expect_identical(projected[[table]], flat[[table]], label = table)
  expect_identical(projected$unit, "m")

  expect_error(correlogram(geo, distance = "euclidean", progress = FALSE), "does not fit the CRS", fixed = TRUE)
  square <- sf::st_sf(v = 1:2, geometry = sf::st_sfc(sf::st_polygon(list(rbind(c(0, 0), c(1, 0), c(1, 1), c(0, 0)))),
                                                   sf::st_polygon(list(rbind(c(2, 0), c(3, 0), c(3, 1), c(2, 0))))))
  expect_error(correlogram(square, progress = FALSE), "'data' holds POLYGON geometries: give points", fixed = TRUE)
})

test_that("write_varisp gives the command line the classes correlogram takes and warns of cut names", {
  set.seed(5)
  d <- data.frame(name = sprintf("Quercus_robur_plot_%02d", 0:39), x = runif(40, 0, 100), y = runif(40, 0, 100),
                  v = rnorm(40))
  file <- tempfile()
  expect_warning(write_varisp(d, file), paste0("40 individual names are the same once cut to 15 characters (first: ",
                                               "'Quercus_robur_plot_00' and 'Quercus_robur_plot_01', both read as ",
                                               "'Quercus_robur_p')"), fixed = TRUE)
  # No class definition given: Sturges' rule on 780 pairs, ceil(log2(780) + 1) = 11 classes.
  expect_identical(readLines(file)[2L], "-11")
  back <- suppressWarnings(read_varisp(file))
  expect_identical(attr(back, "classes"), 11L)
  mine <- suppressMessages(correlogram(d, seed = 1, progress = FALSE))
  expect_identical(correlogram(back, seed = 1, progress = FALSE)$classes, mine$classes)
})

test_that("progress follows the passes over all pairs, then the permutations", {
  set.seed(1)
  d <- data.frame(x = runif(6000, 0, 1000), y = runif(6000, 0, 1000), v = rnorm(6000))
  said <- character(0)
  withCallingHandlers(
    r <- correlogram(d, classes = 5, permutations = 40, seed = 1, progress = TRUE, engine = "large"),
    message = function(m) {
      said <<- c(said, conditionMessage(m))
      invokeRestart("muffleMessage")
    },
    warning = function(w) if (startsWith(conditionMessage(w), "the large engine runs")) invokeRestart("muffleWarning"))
  said <- trimws(said)
  # The selection's two counting passes and the class pass, the observed pass, the tests.
  expect_identical(said, c(rep("distance classes: pairs", 3), "observed statistics: pairs", "permutations"))
  expect_identical(r$run$value[r$run$key == "permutations"], "40")
})

test_that("what the data refuse is said before any pass over the pairs", {
  # 20,000 individuals at one place, with equal-count classes that no pass can make: a refusal
  # that comes first came before the passes, whose progress never starts.
  n <- 20000
  d <- data.frame(name = rep(c("a", "b"), n / 2), x = 0, y = 0, v = seq_len(n) %% 7)
  said <- character(0)
  keep <- function(m) {
    said <<- c(said, conditionMessage(m))
    invokeRestart("muffleMessage")
  }
  expect_error(withCallingHandlers(correlogram(d, classes = 5, engine = "specified", progress = TRUE), message = keep),
               "engine = \"specified\": the specified engine takes at most 4999", fixed = TRUE)
  expect_error(withCallingHandlers(correlogram(d, classes = 5, by_type = TRUE, progress = TRUE), message = keep),
               "by_type = TRUE: the analyses within and between types need the specified engine", fixed = TRUE)
  expect_identical(said, character(0))
  expect_error(correlogram(d, classes = 5), "Number of distance intervals=5 is higher than the number of pairs",
               fixed = TRUE)
})

test_that("front-end mistakes each get the word that says what to do", {
  w <- read_varisp(woodland_path)
  left <- "columns left out of the variables, as they hold no numbers: "
  species <- within(w, {species <- name; rm(name)})
  comma <- within(w, cadmium <- rep(c("11,7", "8,6", "6,5"), 50))
  sp_like <- w
  if (requireNamespace("sp", quietly = TRUE)) sp::coordinates(sp_like) <- ~ x + y
  cases <- list(
    list(quote(correlogram(within(w, site <- paste0("p", x)), by_type = FALSE)), "warning", paste0(left, "site (text)")),
    list(quote(correlogram(within(w, f <- factor(name)), by_type = FALSE)), "warning", paste0(left, "f (factor)")),
    list(quote(correlogram(within(w, tall <- height > 22), by_type = FALSE)), "warning", paste0(left, "tall (logical)")),
    list(quote(correlogram(cbind(w, w["height"]), by_type = FALSE)), "error",
         "the data hold columns of the same name: 'height' (2 columns)"),
    list(quote(correlogram(comma, by_type = FALSE)), "error",
         "the column cadmium holds numbers written with decimal commas ('11,7'), read as text: read the file with read.csv2()"),
    list(quote(correlogram(species, by_type = TRUE)), "error",
         "the row names name them (150 names); give the column of the two types as name = \"species\""),
    list(quote(correlogram(w, x = "east")), "error", "x = \"east\" is not a column of data, whose columns are name, x, y"),
    if (requireNamespace("sp", quietly = TRUE))
      list(quote(correlogram(sp_like)), "error",
           "'data' is an sp object (SpatialPointsDataFrame): give it as an sf object, sf::st_as_sf(data)"),
    list(quote(correlogram(w[0, ])), "error", "the data hold no row: at least 2 individuals are needed")
  )
  for (case in Filter(Negate(is.null), cases)) {
    if (case[[2]] == "error") {
      expect_error(suppressWarnings(eval(case[[1]])), case[[3]], fixed = TRUE, label = deparse(case[[1]]))
    } else {
      expect_warning(r <- eval(case[[1]]), case[[3]], fixed = TRUE, label = deparse(case[[1]]))
      expect_identical(unique(r$moran$variable)[-(1:2)], c("height", "dbh", "bark", "seeds"))
    }
  }
  # A column of numbers with a missing cell is numbers; one NA alone (logical) is an empty variable.
  holes <- within(w, height[1] <- NA)
  expect_silent(h <- correlogram(holes, by_type = FALSE))
  expect_true("height" %in% h$moran$variable)
  expect_warning(correlogram(within(w, none <- NA), by_type = FALSE), "the variable none (no value)", fixed = TRUE)
})

test_that("read_varisp gives the values as the file writes them and renames variables of one name", {
  oaks <- read_varisp(system.file("extdata", "woodland.txt", package = "varisp"))
  lines <- strsplit(readLines(woodland_path)[3:152], "\t")
  for (k in 1:4) {
    text <- vapply(lines, `[`, "", 3L + k)
    expect_identical(oaks[[3L + k]], ifelse(text == "-9", NA_real_, as.numeric(text)))
  }
  expect_true(oaks$height[2] == 21.81)
  path <- tempfile(fileext = ".txt")
  writeLines(c("4\t3\t-9\tv\tv\tx", "0", "a\t0\t0\t1\t2\t3", "b\t1\t0\t2\t2\t5", "c\t3\t1\t4\t1\t5",
               "d\t6\t2\t3\t7\t2", "END"), path)
  expect_warning(d <- read_varisp(path), paste0("variables of one name: 'v' (variables 1, 2); renamed in the data frame, ",
                                                "beside its columns name, x and y: 'v' (variable 2) as v.1, 'x' ",
                                                "(variable 3) as x.1"), fixed = TRUE)
  expect_identical(names(d), c("name", "x", "y", "v", "v.1", "x.1"))
  expect_identical(d$x.1, c(3, 5, 5, 2))
})

withr_width <- function(width, code) {
  old <- options(width = width)
  on.exit(options(old))
  code
}

test_that("print names the engine and the types; plot judges a class by the pairs with both values", {
  w <- read_varisp(woodland_path)
  r <- correlogram(w, permutations = 999, by_type = TRUE, seed = 4, progress = FALSE)
  text <- capture.output(print(r))
  expect_true(grepl("specified engine", text[1L] ) || grepl("specified engine", text[2L]))
  expect_true(any(startsWith(text, "  within beech: ")) && !any(grepl("within_1", text)))
  expect_true(all(nchar(text) <= 80L))
  # Too few permutations for any class to pass Holm's adjustment: print says none.
  expect_warning(few <- correlogram(w, permutations = 99, by_type = FALSE, seed = 4, progress = FALSE), "no class can pass")
  expect_identical(sum(capture.output(print(few)) == "  none"), 1L)
  s <- summary(r)
  for (width in c(80L, 50L)) {
    text <- withr_width(width, capture.output(print(s)))
    expect_true(all(nchar(text) <= width))
    # A block per row, beginning with its analysis (the types by their names) and variable:
    # the third analysis's sixth row (weighted and unweighted average, 4 variables).
    starts <- text[c(FALSE, text[-length(text)] == "")]
    expect_identical(length(starts), 30L)
    expect_true(startsWith(starts[2L * 6L + 6L], "within hornbeam: seeds:"))
  }
  # Rows taken keep their analyses' names.
  taken <- capture.output(print(s[s$variable == "bark", ]))
  expect_identical(sum(startsWith(taken, "within hornbeam: bark:")), 1L)
  # The pairs with both values of seeds, by brute force from the file's values and bounds.
  d <- as.matrix(dist(cbind(w$x, w$y)))
  same_place <- outer(seq_len(150), seq_len(150), function(i, j) d[cbind(i, j)] == 0)
  bounds <- c(0, 100, 200, 400, 700, 1100, Inf)
  pair <- which(upper.tri(d), arr.ind = TRUE)
  cls <- ifelse(same_place[pair], 1L, findInterval(d[pair], bounds, left.open = TRUE) + 1L)
  both <- !is.na(w$seeds[pair[, 1]]) & !is.na(w$seeds[pair[, 2]])
  pv <- r$pairs_with_values
  got <- pv$pairs[pv$analysis == "all" & pv$variable == "seeds"]
  expect_identical(as.numeric(got), as.numeric(tabulate(cls[both], 7L)))
  expect_identical(got[7L], 25L)   # of the class's 36 pairs
  # Drawn grey and dashed for seeds, not for height (whose class 7 keeps 30 or more pairs).
  expect_gte(pv$pairs[pv$analysis == "all" & pv$variable == "height"][7L], 30)
  seen <- new.env()
  seen$lty <- list()
  trace("lines", where = asNamespace("graphics"), print = FALSE,
        tracer = bquote(assign("lty", c(get("lty", .(seen)), list(list(...)$lty)), envir = .(seen))))
  on.exit(untrace("lines", where = asNamespace("graphics")))
  for (v in c("seeds", "height")) {
    seen$lty <- list()
    grDevices::png(tempfile(fileext = ".png"))
    plot(r, vars = v)
    grDevices::dev.off()
    expect_identical(unlist(seen$lty), c(1, 1, 1, 1, 1, if (v == "seeds") 2 else 1), label = v)
  }
})

test_that("plot scales its text and layout with the device", {
  r <- correlogram(read_varisp(woodland_path), permutations = 99, by_type = FALSE, seed = 4, progress = FALSE)
  seen <- new.env()
  trace("plot.new", where = asNamespace("graphics"), print = FALSE,
        tracer = bquote(if (is.null(get0("par", .(seen)))) assign("par", graphics::par(c("cex", "mfrow")), envir = .(seen))))
  on.exit(untrace("plot.new", where = asNamespace("graphics")))
  sizes <- list(c(480, 480), c(900, 700), c(1600, 1000), c(1000, 500))
  got <- lapply(sizes, function(size) {
    seen$par <- NULL   # the first panel's
    grDevices::png(tempfile(fileext = ".png"), width = size[1], height = size[2])
    plot(r, vars = c("height", "dbh", "bark", "seeds"))
    grDevices::dev.off()
    seen$par
  })
  cex <- vapply(got, function(p) p$cex, 0)
  expect_true(cex[3] > 1.6 * cex[1] && cex[2] > cex[1])   # text grows with the device
  # Every panel near its width of 4 for a height of 3, never flattened (n2mfrow's 2 x 2 at
  # 1000 x 500 made each 2.4 times as wide as high).
  for (k in seq_along(sizes)) {
    ratio <- (sizes[[k]][1] / got[[k]]$mfrow[2]) / (0.85 * sizes[[k]][2] / got[[k]]$mfrow[1])
    expect_true(ratio > 0.8 && ratio < 1.8, label = paste(sizes[[k]], collapse = " x "))
  }
  expect_identical(got[[1]]$mfrow, c(2L, 2L))
})
