woodland_path <- system.file("extdata", "woodland.txt", package = "varisp")

test_that("read_varisp gives the data, the class definition and NA for missing data", {
  w <- read_varisp(woodland_path)
  expect_equal(dim(w), c(150L, 3L + 4L))
  expect_equal(names(w), c("name", "x", "y", "height", "dbh", "bark", "seeds"))
  expect_equal(attr(w, "bounds"), c(100, 200, 400, 700, 1100))
  expect_equal(attr(w, "classes"), 5L)
  expect_equal(attr(w, "missing_value"), -9)
  expect_true(anyNA(w$bark))
  expect_false(any(w$bark == -9, na.rm = TRUE))
  expect_equal(sort(unique(w$name)), c("beech", "hornbeam"))
})

test_that("correlogram equals the command line's tables for the same seed", {
  binary <- Sys.getenv("VARISP_BINARY")
  skip_if(binary == "", "VARISP_BINARY is not set: the command-line comparison needs the program")
  dir <- tempfile()
  status <- system2(binary, c("--quiet", "--permutations", "200", "--by-type", "yes", "--seed", "17",
                              "--tables", dir, woodland_path, tempfile()))
  expect_equal(status, 0L)
  result <- correlogram(read_varisp(woodland_path), permutations = 200, by_type = TRUE, seed = 17,
                        progress = FALSE)
  for (table in c("classes", "moran", "correlations")) {
    expect_identical(result[[table]], read.delim(file.path(dir, paste0(table, ".tsv")), stringsAsFactors = FALSE),
                     label = table)
  }
  cli_run <- read.delim(file.path(dir, "run.tsv"), stringsAsFactors = FALSE)
  same <- c("version", "seed", "permutations", "analyses_by_type", "individuals", "variables", "locations",
            "classes", "class_mode", "distance", "type1", "type2")
  expect_identical(result$run$value[match(same, result$run$key)],
                   as.character(cli_run$value[match(same, cli_run$key)]))
})

test_that("a seed from R's generator makes runs reproducible and is recorded", {
  w <- read_varisp(woodland_path)
  set.seed(5)
  a <- correlogram(w, permutations = 40, progress = FALSE)
  set.seed(5)
  b <- correlogram(w, permutations = 40, progress = FALSE)
  expect_identical(a$moran, b$moran)
  seed <- a$run$value[a$run$key == "seed"]
  c2 <- correlogram(w, permutations = 40, seed = as.integer(seed), progress = FALSE)
  expect_identical(c2$moran, a$moran)
})

test_that("warnings about the data speak of the package's arguments", {
  lonlat <- tempfile(fileext = ".txt")
  writeLines(c("3\t1\t-9\tv", "0", "a\t12.345678\t45.678901\t1", "b\t12.456789\t45.789012\t2",
               "c\t12.567891\t45.891234\t3", "END"), lonlat)
  expect_warning(d <- read_varisp(lonlat), "use distance = \"great-circle\"", fixed = TRUE)
  # How the coordinates were written is known only when read from a file.
  expect_silent(correlogram(d, distance = "great-circle", progress = FALSE))
})

test_that("write_varisp and read_varisp round-trip", {
  w <- read_varisp(woodland_path)
  path <- tempfile(fileext = ".txt")
  write_varisp(w, path)
  expect_identical(read_varisp(path), w)
  # From a data frame made in R, with equal-count classes.
  d <- data.frame(site = c("a", "b", "c", "d"), lon = c(0, 1, 2, 3.5), lat = c(0, 1, 0, 1),
                  v = c(1.5, NA, 2.25, 3))
  write_varisp(d, path, x = "lon", y = "lat", name = "site", classes = 2, missing_value = -1)
  back <- read_varisp(path)
  expect_equal(back$v, d$v)
  expect_equal(back$x, d$lon)
  expect_equal(attr(back, "classes"), -2L)
})

test_that("bad input gives errors that name the argument", {
  w <- read_varisp(woodland_path)
  cases <- list(
    list(quote(correlogram(w, variables = "name")), "not numeric: name"),
    list(quote(correlogram(w, variables = "nothing")), "'variables' names columns that 'data' lacks: nothing"),
    list(quote(correlogram(w[1, ])), "at least two individuals"),
    list(quote(correlogram(w[rep(1:150, 34), ])), "at most 4999 are allowed"),
    list(quote(correlogram(cbind(w, as.data.frame(matrix(1, 150, 96))))), "at most 99 are allowed"),
    list(quote(correlogram(within(w, x[3] <- NA))), "'x' and 'y' must not be NA"),
    list(quote(correlogram(setNames(w, c("name", "x", "y", "height", "dbh", "bark", "bark")))), "duplicate column names: bark"),
    list(quote(correlogram(w, permutations = 39)), "'permutations' must be 0 or a whole number from 40 to 10000"),
    list(quote(correlogram(w, seed = 0)), "'seed' must be a whole number"),
    list(quote(correlogram(w, x = "lon")), "'x' must name a column of 'data'"),
    list(quote(correlogram(w, bounds = 1, classes = 2)), "give 'bounds' or 'classes', not both"),
    list(quote(correlogram(w, distance = "great-circle")), "latitude in -90..90"),
    list(quote(correlogram(within(w, name <- "one"), by_type = TRUE)), "by_type = TRUE needs exactly two names"),
    list(quote(correlogram("not a data frame")), "'data' must be a data frame"),
    list(quote(read_varisp(tempfile())), "cannot open inputfile")
  )
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, label = deparse(case[[1]]))
  bad <- tempfile()
  writeLines(c("2\t1\t-9\tv", "0", "a\t0\t0\t1", "b\t1\t1\tNA", "END"), bad)
  expect_error(read_varisp(bad), "cannot read float from NA", fixed = TRUE)
})

test_that("print, plot and as.data.frame", {
  result <- correlogram(read_varisp(woodland_path), permutations = 99, by_type = TRUE, seed = 3,
                        matrices = "averages", progress = FALSE)
  expect_output(print(result), "Classes with Holm-adjusted P < 0.05")
  expect_identical(as.data.frame(result), result$moran)
  expect_equal(dim(result$distances), c(150L, 150L))
  expect_equal(names(result$coefficients), c("weighted average", "unweighted average"))
  png_file <- tempfile(fileext = ".png")
  grDevices::png(png_file, width = 800, height = 600)
  plot(result, analysis = "between")
  grDevices::dev.off()
  expect_gt(file.size(png_file), 1000)
})
