# The analysis of a data frame, by the same engine as the command-line program.

.limits <- list(individuals = 4999L, variables = 99L)

# Checks a data frame and the class definition; returns the vectors the engine reads.
.prepare <- function(data, x, y, name, variables, bounds, classes) {
  if (!is.data.frame(data)) stop("'data' must be a data frame", call. = FALSE)
  if (anyDuplicated(names(data))) {
    dup <- unique(names(data)[duplicated(names(data))])
    stop("'data' has duplicate column names: ", paste(dup, collapse = ", "), call. = FALSE)
  }
  for (arg in c("x", "y", "name")) {
    col <- get(arg)
    if (!is.character(col) || length(col) != 1L || !(col %in% names(data))) {
      stop("'", arg, "' must name a column of 'data'", call. = FALSE)
    }
  }
  if (is.null(variables)) {
    numeric_cols <- vapply(data, is.numeric, logical(1))
    variables <- setdiff(names(data)[numeric_cols], c(x, y))
  }
  if (!is.character(variables) || length(variables) == 0L) {
    stop("'variables' must name one or more numeric columns of 'data'", call. = FALSE)
  }
  absent <- setdiff(variables, names(data))
  if (length(absent)) stop("'variables' names columns that 'data' lacks: ", paste(absent, collapse = ", "), call. = FALSE)
  not_numeric <- variables[!vapply(data[variables], is.numeric, logical(1))]
  if (length(not_numeric)) {
    stop("'variables' must be numeric columns; not numeric: ", paste(not_numeric, collapse = ", "), call. = FALSE)
  }
  n <- nrow(data)
  if (n < 2L) stop("'data' must hold at least two individuals (rows)", call. = FALSE)
  if (n > .limits$individuals) stop("'data' holds ", n, " individuals; at most ", .limits$individuals, " are allowed", call. = FALSE)
  if (length(variables) > .limits$variables) {
    stop("'variables' names ", length(variables), " variables; at most ", .limits$variables, " are allowed", call. = FALSE)
  }
  xs <- data[[x]]
  ys <- data[[y]]
  if (!is.numeric(xs) || !is.numeric(ys)) stop("the coordinates 'x' and 'y' must be numeric columns", call. = FALSE)
  if (anyNA(xs) || anyNA(ys)) stop("the coordinates 'x' and 'y' must not be NA", call. = FALSE)
  if (any(abs(c(xs, ys)) > 1e18)) stop("coordinates must lie within +-1e18", call. = FALSE)
  values <- as.matrix(data[variables])
  storage.mode(values) <- "double"
  if (any(!is.finite(values) & !is.na(values))) stop("values must be finite numbers or NA", call. = FALSE)
  if (any(abs(values) > 1e15, na.rm = TRUE)) stop("values must lie within +-1e15", call. = FALSE)
  if (!is.null(bounds) && !is.null(classes)) stop("give 'bounds' or 'classes', not both", call. = FALSE)
  if (is.null(bounds) && is.null(classes)) {
    # The class definition that read_varisp attached, else one class.
    if (!is.null(attr(data, "classes")) && attr(data, "classes") < 0) {
      classes <- attr(data, "classes")
    } else if (length(attr(data, "bounds"))) {
      bounds <- attr(data, "bounds")
    }
  } else if (!is.null(classes)) {
    if (!is.numeric(classes) || length(classes) != 1L || classes != round(classes) || classes < 1 || classes > 101) {
      stop("'classes' must be a whole number of classes from 1 to 101", call. = FALSE)
    }
    classes <- -classes
  }
  if (!is.null(bounds)) {
    if (!is.numeric(bounds) || anyNA(bounds) || length(bounds) > 101L) {
      stop("'bounds' must be up to 101 numbers", call. = FALSE)
    }
  }
  names_col <- as.character(data[[name]])
  if (anyNA(names_col) || any(!nzchar(names_col)) || any(grepl("[[:space:]]", names_col))) {
    stop("'name' must be a column of names without blanks", call. = FALSE)
  }
  list(name = names_col, x = as.double(xs), y = as.double(ys), values = values,
       intervals = if (!is.null(classes)) as.integer(classes) else length(bounds),
       bounds = if (is.null(bounds)) numeric(0) else as.double(bounds))
}

correlogram <- function(data, x = "x", y = "y", name = "name", variables = NULL, bounds = NULL,
                        classes = NULL, permutations = 0, by_type = FALSE, matrices = "none",
                        seed = NULL, threads = NULL, distance = "euclidean", progress = interactive()) {
  prepared <- .prepare(data, x, y, name, variables, bounds, classes)
  if (!is.numeric(permutations) || length(permutations) != 1L || permutations != round(permutations) ||
      !(permutations == 0 || (permutations >= 40 && permutations <= 10000))) {
    stop("'permutations' must be 0 or a whole number from 40 to 10000", call. = FALSE)
  }
  if (!is.logical(by_type) || length(by_type) != 1L || is.na(by_type)) stop("'by_type' must be TRUE or FALSE", call. = FALSE)
  matrices <- match.arg(matrices, c("none", "averages", "all"))
  distance <- match.arg(distance, c("euclidean", "great-circle"))
  if (distance == "great-circle" && (any(prepared$y < -90 | prepared$y > 90) || any(prepared$x < -180 | prepared$x > 360))) {
    stop("with distance = \"great-circle\", 'x' is a longitude in -180..360 and 'y' a latitude in -90..90", call. = FALSE)
  }
  seed_given <- !is.null(seed)
  if (seed_given) {
    if (!is.numeric(seed) || length(seed) != 1L || seed != round(seed) || seed < 1 || seed > 2147483646) {
      stop("'seed' must be a whole number from 1 to 2147483646", call. = FALSE)
    }
  } else {
    seed <- sample.int(2147483646L, 1L)   # from R's generator: set.seed() repeats the run
  }
  if (is.null(threads)) threads <- 0L
  if (!is.numeric(threads) || length(threads) != 1L || threads < 0 || threads != round(threads)) {
    stop("'threads' must be a whole number of threads (or NULL for all)", call. = FALSE)
  }
  missing_value <- attr(data, "missing_value")
  if (is.null(missing_value) || any(prepared$values == missing_value, na.rm = TRUE)) {
    missing_value <- min(c(prepared$values, 0), na.rm = TRUE) - 1   # a code no value has
  }
  engine_data <- c(prepared, list(varname = colnames(prepared$values), missing_value = missing_value,
                                  distance = distance, source = deparse(substitute(data))[1L]))
  settings <- list(permutations = as.integer(permutations), by_type = by_type,
                   matrices = match(matrices, c("none", "averages", "all")) - 1L,
                   seed = as.integer(seed), seed_given = seed_given, threads = as.integer(threads))
  bar <- NULL
  callback <- NULL
  if (isTRUE(progress) && permutations > 0) {
    schemes <- if (anyDuplicated(paste(prepared$x, prepared$y))) 2L else 1L
    bar <- txtProgressBar(min = 0, max = permutations * schemes, style = 3)
    on.exit(close(bar), add = TRUE)
    callback <- function(scheme, p) setTxtProgressBar(bar, (scheme - 1) * permutations + p)
  }
  raw <- .varisp_correlogram(engine_data, settings, callback)
  table <- function(text) read.delim(text = text, stringsAsFactors = FALSE)
  out <- list(classes = table(raw$classes), moran = table(raw$moran),
              correlations = table(raw$correlations), run = table(raw$run))
  out$run$value <- as.character(out$run$value)
  if (!is.null(raw$distances)) {
    out$distances <- raw$distances
    out$coefficients <- raw$coefficients
  }
  class(out) <- "varisp"
  out
}

as.data.frame.varisp <- function(x, row.names = NULL, optional = FALSE, ...) x$moran

print.varisp <- function(x, ...) {
  run <- setNames(x$run$value, x$run$key)
  cat("Varisp correlogram: ", run[["individuals"]], " individuals, ", run[["variables"]], " variables, ",
      run[["classes"]], " classes, ", run[["permutations"]], " permutations (seed ", run[["seed"]], ")\n\n", sep = "")
  print(x$classes, row.names = FALSE)
  moran <- x$moran[x$moran$statistic == "I", ]
  significant <- moran[!is.na(moran$p_holm) & moran$p_holm < 0.05, ]
  cat("\nClasses with Holm-adjusted P < 0.05:\n")
  if (nrow(significant) == 0L) {
    cat("  none\n")
  } else {
    by_row <- split(significant, paste(significant$analysis, significant$variable, sep = ": "))
    for (label in names(by_row)) cat("  ", label, ": ", paste(by_row[[label]]$class, collapse = ", "), "\n", sep = "")
  }
  invisible(x)
}

plot.varisp <- function(x, y, analysis = NULL, alpha = 0.05, ...) {
  moran <- x$moran[x$moran$statistic == "I", ]
  if (is.null(analysis)) analysis <- moran$analysis[1L]
  moran <- moran[moran$analysis == analysis, ]
  rows <- unique(moran$variable)
  old <- par(mfrow = grDevices::n2mfrow(length(rows)), mar = c(4, 4, 2, 1))
  on.exit(par(old))
  ylim <- range(c(moran$observed, moran$q025, moran$q975), na.rm = TRUE)
  for (v in rows) {
    m <- moran[moran$variable == v, ]
    xs <- ifelse(is.na(m$mean_distance), m$max_distance, m$mean_distance)
    plot.new()
    plot.window(xlim = range(c(0, xs)), ylim = ylim)
    axis(1)
    axis(2)
    box()
    title(main = v, xlab = "mean distance of the class", ylab = "Moran's I")
    band <- !is.na(m$q025) & !is.na(m$q975)
    if (any(band)) {
      polygon(c(xs[band], rev(xs[band])), c(m$q975[band], rev(m$q025[band])),
              col = adjustcolor("steelblue", 0.2), border = NA)
    }
    abline(h = 0, lty = 3, col = "grey50")
    lines(xs, m$observed)
    filled <- !is.na(m$p_holm) & m$p_holm < alpha
    points(xs, m$observed, pch = ifelse(filled, 19, 1))
  }
  invisible(x)
}
