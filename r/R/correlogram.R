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

# The columns of a data frame for the library. Without a column 'name' (and 'name' not
# given), the row names name the individuals.
.columns <- function(data, x, y, name, variables, name_given, source) {
  if (!is.data.frame(data)) stop("'data' must be a data frame", call. = FALSE)
  pick <- function(col, arg) {
    if (!is.character(col) || length(col) != 1L || !(col %in% names(data))) {
      stop("'", arg, "' must name a column of 'data'", call. = FALSE)
    }
    data[[col]]
  }
  xs <- pick(x, "x")
  ys <- pick(y, "y")
  if (!is.numeric(xs) || !is.numeric(ys)) stop("the coordinates 'x' and 'y' must be numeric columns", call. = FALSE)
  names_col <- if (!name_given && !(name %in% names(data))) row.names(data) else as.character(pick(name, "name"))
  if (anyNA(names_col)) {   # a missing name is no type of its own
    rows <- row.names(data)[is.na(names_col)]
    stop("'", name, "' is missing on rows ", paste(utils::head(rows, 10), collapse = ", "),
         if (length(rows) > 10) paste0(" and ", length(rows) - 10, " more") else "", call. = FALSE)
  }
  if (is.null(variables)) {
    numeric_cols <- vapply(data, is.numeric, logical(1))
    variables <- setdiff(names(data)[numeric_cols], c(x, y, name))
  }
  if (!is.character(variables)) stop("'variables' must name columns of 'data'", call. = FALSE)
  absent <- setdiff(variables, names(data))
  if (length(absent)) stop("'variables' names columns that 'data' lacks: ", paste(absent, collapse = ", "), call. = FALSE)
  not_numeric <- variables[!vapply(data[variables], is.numeric, logical(1))]
  if (length(not_numeric)) {
    stop("'variables' must be numeric columns; not numeric: ", paste(not_numeric, collapse = ", "), call. = FALSE)
  }
  values <- matrix(as.double(unlist(data[variables], use.names = FALSE)), nrow = nrow(data))
  list(source = source, name = names_col, x = as.double(xs), y = as.double(ys), values = values,
       varname = as.character(variables))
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
                   matrices = match(matrices, c("none", "averages", "all")) - 1L,
                   seed = .whole(seed, "seed"), seed_source = seed_source,
                   threads = .whole(threads, "threads", TRUE), classes = definition, engine = engine)
  columns$missing_value <- attr(data, "missing_value")
  columns$classes <- list(bounds = NULL, classes = NULL)
  columns$distance <- if (distance_given || !is.null(points)) distance else ""   # "": not chosen
  # A line per stage: the passes over all pairs ("classes", "observed"), then the
  # permutations of each scheme ("permutations k of m").
  bar <- NULL
  shown <- ""
  show <- function(label, max, value) {
    if (!identical(label, shown)) {
      if (!is.null(bar)) close(bar)
      message(label)
      bar <<- utils::txtProgressBar(min = 0, max = max, style = 3, file = stderr())
      shown <<- label
    }
    utils::setTxtProgressBar(bar, value)
  }
  callback <- NULL
  passes <- NULL
  if (isTRUE(progress)) {
    passes <- function(stage, fraction) {
      show(if (stage == "classes") "distance classes: pairs" else "observed statistics: pairs", 1, fraction)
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
class_labels <- function(x) {
  first <- .first_analysis_classes(x)
  stats::setNames(as.character(first$distance_range), first$class)
}

# The classes the program added to the definition, with the reason, by class number.
added_classes <- function(x) {
  first <- .first_analysis_classes(x)
  added <- first[!is.na(first$added), ]
  if (nrow(added) == 0L) return(character(0))
  stats::setNames(as.character(added$added), added$class)
}

.first_analysis_classes <- function(x) {
  classes <- x$classes
  if (is.null(classes) || nrow(classes) == 0L) {
    return(data.frame(class = integer(0), distance_range = character(0), added = character(0)))
  }
  classes[classes$analysis == classes$analysis[1L], ]
}

print.varisp <- function(x, ...) {
  run <- function(key) .run_value(x, key)
  cat("Varisp correlogram: ", run("individuals"), " individuals, ", run("variables"), " variables, ",
      run("classes"), " classes, ", run("permutations"), " permutations (seed ", run("seed"), ", ",
      run("seed_source"), ")\n", sep = "")
  labels <- class_labels(x)
  added <- added_classes(x)
  shown <- paste0(names(labels), ": ", labels,
                  ifelse(names(labels) %in% names(added), paste0(" (added: ", added[names(labels)], ")"), ""))
  cat("Classes by distance: ", paste(shown, collapse = "; "), "\n", sep = "")
  moran <- x$moran[x$moran$statistic == "I", ]
  if (all(is.na(moran$p_two_sided))) {
    cat("\nNothing was tested: give 'permutations' (40 to 10000) for P values.\n")
    return(invisible(x))
  }
  significant <- moran[!is.na(moran$p_holm) & moran$p_holm < 0.05, ]
  cat("\nClasses with Holm-adjusted P < 0.05:\n")
  if (nrow(significant) == 0L) {
    cat("  none\n")
  } else {
    p_text <- paste0("P = ", signif(significant$p_holm, 3))   # never below 2/(m + 1)
    significant$shown <- paste0(labels[as.character(significant$class)], " (", p_text, ")")
    by_row <- split(significant, factor(paste(significant$analysis, significant$variable, sep = ": "),
                                        levels = unique(paste(significant$analysis, significant$variable,
                                                              sep = ": "))))
    for (label in names(by_row)) cat("  ", label, ": ", paste(by_row[[label]]$shown, collapse = ", "), "\n", sep = "")
  }
  invisible(x)
}

summary.varisp <- function(object, alpha = 0.05, ...) {
  labels <- class_labels(object)
  moran <- object$moran
  keys <- unique(moran[c("analysis", "variable")])
  rows <- lapply(seq_len(nrow(keys)), function(k) {
    m <- moran[moran$analysis == keys$analysis[k] & moran$variable == keys$variable[k], ]
    i <- m[m$statistic == "I" & !is.na(m$p_two_sided), ]
    low <- i[!is.na(i$p_holm) & i$p_holm < alpha, ]
    chisq <- m[m$statistic == "chisq", ]
    data.frame(analysis = keys$analysis[k], variable = keys$variable[k], classes_tested = nrow(i),
               significant = paste0(labels[as.character(low$class)], ifelse(low$observed > low$perm_mean, " +", " -"),
                                    collapse = "; "),
               chisq = if (nrow(chisq)) chisq$observed[1L] else NA_real_,
               p_chisq = if (nrow(chisq)) chisq$p_perm[1L] else NA_real_)
  })
  out <- do.call(rbind, rows)
  if (is.null(out)) {
    out <- data.frame(analysis = character(0), variable = character(0), classes_tested = integer(0),
                      significant = character(0), chisq = numeric(0), p_chisq = numeric(0))
  }
  attr(out, "alpha") <- alpha
  class(out) <- c("summary.varisp", "data.frame")
  out
}

print.summary.varisp <- function(x, ...) {
  cat("Per analysis and variable: classes tested, those with Holm-adjusted P < ", attr(x, "alpha"),
      " (+ above, - below the permutations' mean) and the chi-square over the classes\n\n", sep = "")
  print.data.frame(x, row.names = FALSE)
  invisible(x)
}

.analysis_titles <- c(all = "all individuals", within_1 = "within type 1", within_2 = "within type 2",
                      within_both = "within types", between = "between types")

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
  title_of <- .analysis_titles[[analysis]]
  if (analysis %in% c("within_1", "within_2")) {
    type <- .run_value(x, if (analysis == "within_1") "type1" else "type2")
    if (!is.na(type)) title_of <- paste("within", type)
  }
  # The legend below the panels, outside the data.
  old <- graphics::par(mfrow = grDevices::n2mfrow(length(rows)), mar = c(4, 4, 3, 1), oma = c(4, 0, 2, 0))
  on.exit(graphics::par(old))
  shown <- moran[moran$variable %in% rows, ]
  reference <- if (geary) 1 else 0   # the expectation without autocorrelation
  # A class of few pairs is drawn grey and stays out of the scale (at its edge when beyond).
  min_pairs <- .varisp_limits()$plot_min_pairs
  steady <- shown[!is.na(shown$pairs) & shown$pairs >= min_pairs, ]
  ylim <- range(c(reference, steady$observed, steady$q025, steady$q975), na.rm = TRUE)
  ylim <- ylim + c(-1, 1) * 0.04 * max(diff(ylim), 1e-9)
  xlab <- if (nzchar(unit)) paste0("mean distance of the class (", unit, ")") else "mean distance of the class"
  name <- if (geary) "Geary's c" else "Moran's I"
  for (v in rows) {
    m <- moran[moran$variable == v, ]
    xs <- ifelse(is.na(m$mean_distance), m$max_distance, m$mean_distance)
    few <- is.na(m$pairs) | m$pairs < min_pairs
    ys <- pmin(pmax(m$observed, ylim[1L]), ylim[2L])
    graphics::plot.new()
    graphics::plot.window(xlim = range(c(0, xs)), ylim = ylim)
    graphics::axis(1)
    graphics::axis(2)
    graphics::box()
    graphics::title(main = v, xlab = xlab, ylab = name)
    band <- !is.na(m$q025) & !is.na(m$q975) & !few
    if (any(band)) {
      graphics::polygon(c(xs[band], rev(xs[band])), c(m$q975[band], rev(m$q025[band])),
                        col = grDevices::adjustcolor("steelblue", 0.2), border = NA)
    }
    graphics::abline(h = reference, lty = 3, col = "grey50")
    graphics::lines(xs, ys)
    filled <- !is.na(m$p_holm) & m$p_holm < alpha & !few
    graphics::points(xs, ys, pch = ifelse(filled, 19, 1), col = ifelse(few, "grey60", "black"))
  }
  graphics::mtext(paste0(name, ", ", title_of), outer = TRUE, cex = 1.1)
  graphics::par(fig = c(0, 1, 0, 1), oma = c(0, 0, 0, 0), mar = c(0, 0, 0, 0), new = TRUE)
  graphics::plot.new()
  graphics::legend("bottom", bty = "n", cex = 0.8, ncol = 2, xpd = TRUE,
                   legend = c(paste0("Holm-adjusted P < ", alpha), "not significant or untested",
                              paste0("fewer than ", min_pairs, " pairs (outside the scale)"),
                              "2.5-97.5 % of permuted values"),
                   pch = c(19, 1, 1, 15),
                   col = c("black", "black", "grey60", grDevices::adjustcolor("steelblue", 0.4)))
  invisible(x)
}
