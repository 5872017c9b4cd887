# The analysis of a data frame, by the library of the command-line program. This file only
# converts R's values to the library's and back: every check, limit and message is the
# library's own.

# One whole number (or NULL when allowed) for the library, or an error naming the argument.
.whole <- function(value, arg, null_ok = FALSE) {
  if (is.null(value) && null_ok) return(NULL)
  if (length(value) != 1L || is.na(value) || !is.numeric(value) || value != round(value) ||
      abs(value) > .Machine$integer.max) {
    stop("'", arg, "' must be one whole number", if (null_ok) " or NULL", call. = FALSE)
  }
  as.integer(value)
}

# The class definition for the library: bounds, or a number of equal-count classes, or none.
.class_definition <- function(bounds, classes) {
  if (!is.null(bounds) && (!is.numeric(bounds) || anyNA(bounds))) {
    stop("'bounds' must be numbers without NA", call. = FALSE)
  }
  list(bounds = if (is.null(bounds)) NULL else as.double(bounds), classes = .whole(classes, "classes", TRUE))
}

# A column's kind when it holds no numbers, in R's words: text, factor, logical, or its class.
.kind <- function(v) {
  if (is.character(v)) "text" else if (is.factor(v)) "factor" else if (is.logical(v)) "logical" else class(v)[1L]
}

# Whether a column holds numbers: numeric, or logical with every cell NA (an empty column of
# numbers, as read.csv reads it).
.numbers <- function(v) is.numeric(v) || (is.logical(v) && all(is.na(v)))

# The columns of a data frame for the library. Without a column 'name' (and 'name' not
# given), the row names name the individuals.
.columns <- function(data, x, y, name, variables, name_given, source) {
  if (inherits(data, "Spatial")) {
    stop("'data' is an sp object (", class(data)[1L], "): give it as an sf object, sf::st_as_sf(data), ",
         "or as a data frame, as.data.frame(data)", call. = FALSE)
  }
  if (!is.data.frame(data)) stop("'data' must be a data frame (or an sf object of points)", call. = FALSE)
  problem <- .varisp_check_names(names(data))
  if (!is.null(problem)) stop(problem, call. = FALSE)
  pick <- function(col, arg) {
    if (!is.character(col) || length(col) != 1L) stop("'", arg, "' must be the name of one column", call. = FALSE)
    if (!(col %in% names(data))) stop(.varisp_missing_column(arg, col, names(data)), call. = FALSE)
    data[[col]]
  }
  xs <- pick(x, "x")
  ys <- pick(y, "y")
  if (!is.numeric(xs) || !is.numeric(ys)) stop("the coordinates 'x' and 'y' must be numeric columns", call. = FALSE)
  from_rows <- !name_given && !(name %in% names(data))
  names_col <- if (from_rows) row.names(data) else as.character(pick(name, "name"))
  if (anyNA(names_col)) {   # a missing name is no type of its own
    rows <- row.names(data)[is.na(names_col)]
    stop("'", name, "' is missing on rows ", paste(utils::head(rows, 10), collapse = ", "),
         if (length(rows) > 10) paste0(" and ", length(rows) - 10, " more") else "", call. = FALSE)
  }
  left_out <- list()
  if (is.null(variables)) {
    others <- setdiff(names(data), c(x, y, name))
    numbers <- vapply(data[others], .numbers, logical(1))
    variables <- others[numbers]
    left_out <- lapply(others[!numbers], function(col) {
      list(name = col, kind = .kind(data[[col]]), cells = ifelse(is.na(data[[col]]), "", as.character(data[[col]])))
    })
  }
  if (!is.character(variables)) stop("'variables' must name columns of 'data'", call. = FALSE)
  absent <- setdiff(variables, names(data))
  if (length(absent)) stop(.varisp_missing_column("variables", paste(absent, collapse = ", "), names(data)),
                           call. = FALSE)
  not_numeric <- variables[!vapply(data[variables], .numbers, logical(1))]
  if (length(not_numeric)) {
    stop("'variables' must be numeric columns; not numeric: ", paste(not_numeric, collapse = ", "), call. = FALSE)
  }
  values <- matrix(as.double(unlist(data[variables], use.names = FALSE)), nrow = nrow(data),
                   ncol = length(variables))
  list(source = source, name = names_col, x = as.double(xs), y = as.double(ys), values = values,
       varname = as.character(variables), names_column = if (from_rows) "" else name, left_out = left_out)
}

# An sf object of points as a data frame with its coordinates in two columns, the distance
# its CRS means (great-circle in km for a geographic one, else Euclidean in the CRS unit) and
# that unit; NULL for any other data.
.spatial_points <- function(data, distance, distance_given) {
  if (!inherits(data, "sf")) return(NULL)
  if (!requireNamespace("sf", quietly = TRUE)) stop("'data' is an sf object: the sf package is needed", call. = FALSE)
  types <- unique(as.character(sf::st_geometry_type(data)))
  if (!identical(types, "POINT")) {
    stop("'data' holds ", paste(setdiff(types, "POINT"), collapse = ", "),
         " geometries: give points (sf::st_centroid(), sf::st_point_on_surface())", call. = FALSE)
  }
  xy <- sf::st_coordinates(data)
  geographic <- isTRUE(sf::st_is_longlat(data))
  meant <- if (geographic) "great-circle" else "euclidean"
  if (distance_given && distance != meant) {
    stop("'distance' = \"", distance, "\" does not fit the CRS of 'data', whose coordinates are ",
         if (geographic) "longitudes and latitudes" else "projected", call. = FALSE)
  }
  crs <- sf::st_crs(data)
  unit <- if (geographic) "km" else if (!is.na(crs) && !is.null(crs$units)) crs$units else ""
  frame <- sf::st_drop_geometry(data)
  frame$.varisp_x <- xy[, "X"]
  frame$.varisp_y <- xy[, "Y"]
  row.names(frame) <- row.names(data)
  list(frame = frame, distance = meant, unit = unit)
}

correlogram <- function(data, x = "x", y = "y", name = "name", variables = NULL, bounds = NULL,
                        classes = NULL, permutations = 0, by_type = NULL, matrices = c("none", "averages", "all"),
                        seed = NULL, threads = NULL, distance = c("euclidean", "great-circle"),
                        progress = interactive(), engine = c("auto", "specified", "large")) {
  distance_given <- !missing(distance)
  name_given <- !missing(name)
  matrices <- match.arg(matrices)
  engine <- match.arg(engine)
  distance <- match.arg(distance)
  source <- deparse(substitute(data))[1L]
  unit <- NULL
  points <- .spatial_points(data, distance, distance_given)
  if (!is.null(points)) {
    if (!missing(x) || !missing(y)) stop("'x' and 'y' come from the geometry of an sf object", call. = FALSE)
    data <- points$frame
    x <- ".varisp_x"
    y <- ".varisp_y"
    distance <- points$distance
    unit <- points$unit
  }
  columns <- .columns(data, x, y, name, variables, name_given, source)
  # The class definition that read_varisp attached, when none is given.
  definition <- .class_definition(bounds, classes)
  if (is.null(bounds) && is.null(classes)) {
    definition <- .class_definition(attr(data, "bounds"), attr(data, "classes"))
  }
  if (!is.null(by_type) && (!is.logical(by_type) || length(by_type) != 1L || is.na(by_type))) {
    stop("'by_type' must be TRUE, FALSE or NULL", call. = FALSE)
  }
  seed_source <- "option"
  if (is.null(seed)) {
    seed <- sample.int(.varisp_limits()$seed, 1L)   # from R's generator: set.seed() repeats the run
    seed_source <- "r"
  }
  settings <- list(permutations = .whole(permutations, "permutations"), by_type = by_type,
                   matrices = matrices,
                   seed = .whole(seed, "seed"), seed_source = seed_source,
                   threads = .whole(threads, "threads", TRUE), classes = definition, engine = engine)
  columns$missing_value <- attr(data, "missing_value")
  columns$classes <- list(bounds = NULL, classes = NULL)
  columns$distance <- if (distance_given || !is.null(points)) distance else ""   # "": not chosen
  # A line per pass over all pairs ("classes", "observed"), then per scheme of the
  # permutations ("permutations k of m"); on a terminal with a bar under it
  # (into a log file, the line alone: no bar redrawn with carriage returns).
  bar <- NULL
  shown <- ""
  terminal <- isatty(stderr())
  show <- function(label, max, value, fresh = FALSE) {
    if (fresh || !identical(label, shown)) {
      if (!is.null(bar)) close(bar)
      bar <<- NULL
      message(label)
      if (terminal) bar <<- utils::txtProgressBar(min = 0, max = max, style = 3, file = stderr())
      shown <<- label
    }
    if (!is.null(bar)) utils::setTxtProgressBar(bar, value)
  }
  callback <- NULL
  passes <- NULL
  if (isTRUE(progress)) {
    passes <- function(stage, fraction) {
      # Each pass begins at 0: a line and a bar of its own.
      show(if (stage == "classes") "distance classes: pairs" else "observed statistics: pairs", 1, fraction,
           fresh = fraction == 0)
    }
    if (settings$permutations > 0) {
      callback <- function(scheme, p, schemes) {
        show(paste0("permutations", if (schemes > 1) paste0(" (scheme ", scheme, " of ", schemes, ")") else ""),
             settings$permutations, p)
      }
    }
    on.exit(if (!is.null(bar)) close(bar), add = TRUE)
  }
  raw <- .varisp_correlogram(columns, settings, callback, passes)
  for (w in raw$warnings) warning(w, call. = FALSE)
  for (m in raw$note) message(m)
  out <- raw[c("classes", "moran", "geary", "correlations", "run")]
  if (!is.null(raw$distances)) {
    out$distances <- raw$distances
    out$coefficients <- raw$coefficients
  }
  out$unit <- unit
  out$pairs_with_values <- raw$pairs_with_values
  class(out) <- "varisp"
  out
}

read_tables <- function(dir) {
  if (!is.character(dir) || length(dir) != 1L || is.na(dir)) {
    stop("'dir' must be the name of one directory", call. = FALSE)
  }
  out <- .varisp_read_tables(path.expand(dir))
  class(out) <- "varisp"
  out
}

column_classes <- function(table) {
  if (!is.character(table) || length(table) != 1L || is.na(table)) {
    stop("'table' must be the name of one table or the path of its file", call. = FALSE)
  }
  .varisp_table_columns(sub("\\.tsv$", "", basename(table)))
}

as.data.frame.varisp <- function(x, row.names = NULL, optional = FALSE, ...) x$moran

.run_value <- function(x, key) {
  v <- x$run$value[x$run$key == key]
  if (length(v)) v[[1L]] else NA_character_
}

# Each class's distance range, by class number, as the classes table names it: "0" for the
# class of distance 0, "(a, b]" for the others.
class_labels <- function(x) .varisp_class_labels(x$classes)

# The classes the program added to the definition, with the reason, by class number.
added_classes <- function(x) .varisp_added_classes(x$classes)

# An analysis as a reader names it: all, within <type>, within both types, between types.
.analysis_label <- function(x, analysis) .varisp_analysis_labels(as.character(analysis), x$run)

# Lines wrapped between words to the console's width, the later ones indented.
.wrapped <- function(text, indent = 0L, exdent = 4L) {
  words <- strsplit(text, " +")[[1L]]
  cat(.varisp_wrapped(words[nzchar(words)], getOption("width", 80L), indent, exdent))
}

# A head and its items, wrapped between items only (an item is never cut), the later lines
# indented.
.wrapped_items <- function(head, items, sep = "; ", indent = 0L, exdent = 4L) {
  words <- strsplit(head, " +")[[1L]]
  ends <- if (length(items)) c(rep(sub(" +$", "", sep), length(items) - 1L), "") else character(0)
  cat(.varisp_wrapped(c(words[nzchar(words)], paste0(items, ends)), getOption("width", 80L), indent, exdent))
}

print.varisp <- function(x, ...) {
  run <- function(key) .run_value(x, key)
  engine <- if (is.na(run("engine"))) "specified" else run("engine")
  .wrapped(paste0("Varisp correlogram: ", run("individuals"), " individuals, ", run("variables"), " variables, ",
                  run("classes"), " classes, ", run("permutations"), " permutations (seed ", run("seed"), ", ",
                  run("seed_source"), "), ", engine, " engine"))
  labels <- class_labels(x)
  added <- added_classes(x)
  shown <- paste0(names(labels), ": ", labels,
                  ifelse(names(labels) %in% names(added), paste0(" (added: ", added[names(labels)], ")"), ""))
  .wrapped_items("Classes by distance: ", shown)
  significant <- .varisp_significant(x, 0.05)
  if (significant$test == "none") {
    limits <- .varisp_limits()$permutations
    cat("\nNothing was tested: give 'permutations' (", limits[1L], " to ", limits[2L], ") for P values.\n",
        sep = "")
  } else {
    cat("\n")
    .wrapped(if (significant$test == "permutations") "Classes with Holm-adjusted P < 0.05 (permutation tests):" else
      paste("No permutation test (permutations = 0); classes with P < 0.05 in the analytic test under",
            "randomization (unadjusted, the variables of the analysis over all individuals):"))
    if (length(significant$p) == 0L) {
      cat("  none\n")
    } else {
      shown <- paste0(significant$range, " (P = ", signif(significant$p, 3), ")")   # p_holm is never below 2/(m + 1)
      keys <- paste(significant$label, significant$variable, sep = ": ")
      by_row <- split(shown, factor(keys, levels = unique(keys)))
      for (label in names(by_row)) .wrapped_items(paste0(label, ": "), by_row[[label]], ", ", 2L, 6L)
    }
  }
  cat("\n")
  .wrapped(paste("(Moran's I here is the textbook I of binary weights, spdep's moran.test, plus 1/(n - 1):",
                 "about 0 without autocorrelation.)"))
  invisible(x)
}

summary.varisp <- function(object, alpha = 0.05, ...) {
  s <- .varisp_summary(object, alpha)
  out <- data.frame(s[c("analysis", "variable", "classes_tested", "significant", "chisq", "p_chisq")],
                    stringsAsFactors = FALSE)
  attr(out, "alpha") <- alpha
  attr(out, "permutations") <- suppressWarnings(as.integer(.run_value(object, "permutations")))
  attr(out, "labels") <- s$labels   # by analysis: rows taken or reordered keep their names
  class(out) <- c("summary.varisp", "data.frame")
  out
}

# One block per analysis and variable, each line within the console's width.
print.summary.varisp <- function(x, ...) {
  needed <- c("analysis", "variable", "classes_tested", "significant", "chisq", "p_chisq")
  if (!all(needed %in% names(x))) {   # some columns taken: as a data frame
    print.data.frame(x, row.names = FALSE)
    return(invisible(x))
  }
  m <- attr(x, "permutations")
  labels <- unname(attr(x, "labels")[x$analysis])
  if (length(labels) != nrow(x)) labels <- x$analysis
  labels <- ifelse(is.na(labels), x$analysis, labels)
  cat(.varisp_summary_text(x, labels, attr(x, "alpha"), if (is.null(m) || is.na(m)) 0L else m,
                           getOption("width", 80L)))
  invisible(x)
}

# The panels' rows and columns for the device: the layout whose panels come nearest to 4:3.
.panel_grid <- function(n, width, height) {
  best <- c(1L, n)
  score <- Inf
  for (cols in seq_len(n)) {
    rows <- ceiling(n / cols)
    if ((rows - 1) * cols >= n) next
    ratio <- (width / cols) / (height / rows)
    if (abs(log(ratio / (4 / 3))) < score) {
      score <- abs(log(ratio / (4 / 3)))
      best <- c(rows, cols)
    }
  }
  best
}

plot.varisp <- function(x, y, analysis = NULL, vars = NULL, alpha = 0.05, unit = NULL,
                        statistic = c("moran", "geary"), ...) {
  dots <- list(...)
  if (length(dots)) {   # a misspelt argument is an error, not the default drawing
    given <- names(dots)
    if (is.null(given)) given <- rep("", length(dots))
    given[given == ""] <- "(unnamed)"
    stop("plot() of a varisp result has no argument ", paste0("'", given, "'", collapse = ", "),
         call. = FALSE)
  }
  statistic <- match.arg(statistic)
  geary <- statistic == "geary"
  moran <- if (geary) x$geary else x$moran[x$moran$statistic == "I", ]
  if (geary && (is.null(moran) || nrow(moran) == 0L)) {
    stop("'statistic' \"geary\": this run has no Geary's c (it exists for the analysis over all individuals)",
         call. = FALSE)
  }
  if (is.null(analysis)) analysis <- moran$analysis[1L]
  if (!(analysis %in% moran$analysis)) {
    stop("'analysis' must be one of: ", paste(unique(moran$analysis), collapse = ", "), call. = FALSE)
  }
  moran <- moran[moran$analysis == analysis, ]
  rows <- unique(moran$variable)
  if (!is.null(vars)) {
    absent <- setdiff(vars, rows)
    if (length(absent)) stop("'vars' names rows the run lacks: ", paste(absent, collapse = ", "), call. = FALSE)
    rows <- vars
  }
  if (is.null(unit)) unit <- if (!is.null(x$unit)) x$unit else if (identical(.run_value(x, "distance"), "great-circle")) "km" else ""
  title_of <- if (analysis == "all") "all individuals" else .analysis_label(x, analysis)
  # A class is judged by the pairs its statistic rests on (both values of the variable present):
  # with fewer than the limit it is drawn grey, dashed, and out of the scale (at its edge when
  # beyond). A result read from tables has the class's pairs alone.
  min_pairs <- .varisp_limits()$plot_min_pairs
  marks <- .varisp_marks(moran, x$pairs_with_values, alpha, min_pairs)
  moran$grey <- marks$grey
  moran$filled <- marks$filled
  shown <- moran[moran$variable %in% rows, ]
  reference <- if (geary) 1 else 0   # the expectation without autocorrelation
  steady <- shown[!shown$grey, ]
  ylim <- range(c(reference, steady$observed, steady$q025, steady$q975), na.rm = TRUE)
  ylim <- ylim + c(-1, 1) * 0.04 * max(diff(ylim), 1e-9)
  xlab <- if (nzchar(unit)) paste0("mean distance of the class (", unit, ")") else "mean distance of the class"
  name <- if (geary) "Geary's c" else "Moran's I"
  drawn <- list(filled = FALSE, hollow = FALSE, untested = FALSE, few = FALSE, band = FALSE)
  for (v in rows) {
    m <- shown[shown$variable == v, ]
    few <- m$grey & !is.na(m$observed)
    tested <- !is.na(m$p_holm)
    drawn$filled <- drawn$filled || any(m$filled)
    drawn$hollow <- drawn$hollow || any(tested & !m$filled & !few)
    drawn$untested <- drawn$untested || any(!tested & !few & !is.na(m$observed))
    drawn$few <- drawn$few || any(few)
    drawn$band <- drawn$band || any(!is.na(m$q025) & !is.na(m$q975) & !few)
  }
  legend <- data.frame(text = c(paste0("Holm-adjusted P < ", alpha), "not significant", "untested",
                                paste0("fewer than ", min_pairs, " pairs with values (dashed, outside the scale)"),
                                "2.5-97.5 % of the permuted values"),
                       pch = c(19, 1, 1, 1, 15), lty = c(0, 0, 0, 2, 0),
                       col = c("black", "black", "black", "grey60", grDevices::adjustcolor("steelblue", 0.4)),
                       stringsAsFactors = FALSE)[unlist(drawn), ]
  # Text and layout follow the device: panels near 4:3, text of a size that reads at 480 x 480
  # as at 1600 x 1000, the legend below the panels.
  size <- grDevices::dev.size("in")
  legend_rows <- ceiling(nrow(legend) / 2)
  grid <- .panel_grid(length(rows), size[1], size[2] * 0.85)
  panel <- c(size[1] / grid[2], size[2] * 0.85 / grid[1])
  scale <- min(max(min(panel) / 3.2, 0.7), 2.6)
  old <- graphics::par(mfrow = grid, cex = scale, mar = c(4.2, 4.6, 2.4, 1), mgp = c(2.6, 0.7, 0),
                       oma = c(1.2 + 1.3 * legend_rows, 0, 2, 0), las = 1)
  on.exit(graphics::par(old))
  for (v in rows) {
    m <- moran[moran$variable == v, ]
    xs <- ifelse(is.na(m$mean_distance), m$max_distance, m$mean_distance)
    few <- m$grey
    ys <- pmin(pmax(m$observed, ylim[1L]), ylim[2L])
    graphics::plot.new()
    graphics::plot.window(xlim = range(c(0, xs)), ylim = ylim)
    graphics::axis(1)
    graphics::axis(2, at = pretty(ylim, n = 4))
    graphics::box()
    graphics::title(main = v, xlab = xlab, ylab = name)
    band <- !is.na(m$q025) & !is.na(m$q975) & !few
    if (any(band)) {
      graphics::polygon(c(xs[band], rev(xs[band])), c(m$q975[band], rev(m$q025[band])),
                        col = grDevices::adjustcolor("steelblue", 0.2), border = NA)
    }
    graphics::abline(h = reference, lty = 3, col = "grey50")
    for (k in seq_along(xs)[-1L]) {   # dashed where a class of too few pairs takes part
      if (!is.na(ys[k - 1L]) && !is.na(ys[k])) {
        graphics::lines(xs[(k - 1L):k], ys[(k - 1L):k], lty = if (few[k - 1L] || few[k]) 2 else 1,
                        col = if (few[k - 1L] || few[k]) "grey45" else "black")
      }
    }
    graphics::points(xs, ys, pch = ifelse(m$filled, 19, 1), col = ifelse(few, "grey60", "black"))
  }
  graphics::mtext(paste0(name, ", ", title_of), outer = TRUE, cex = 1.1 * scale, line = 0.5)
  if (nrow(legend)) {
    graphics::par(fig = c(0, 1, 0, 1), oma = c(0, 0, 0, 0), mar = c(0, 0, 0, 0), new = TRUE)
    graphics::plot.new()
    graphics::legend("bottom", bty = "n", ncol = 2, xpd = TRUE, legend = legend$text, pch = legend$pch,
                     lty = legend$lty, col = legend$col, cex = 0.85, inset = 0.01)
  }
  invisible(x)
}

