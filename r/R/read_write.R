# Reading and writing varisp data files.

# A warning of the program in the words of this package's arguments.
.in_r_terms <- function(w) gsub("--distance great-circle", "distance = \"great-circle\"", w, fixed = TRUE)

read_varisp <- function(path) {
  if (!is.character(path) || length(path) != 1L || is.na(path)) {
    stop("'path' must be the name of one data file", call. = FALSE)
  }
  d <- .varisp_read(path.expand(path))
  for (w in d$warnings) warning(.in_r_terms(w), call. = FALSE)
  values <- as.data.frame(d$values)
  names(values) <- d$varname
  out <- data.frame(name = d$name, x = d$x, y = d$y, stringsAsFactors = FALSE)
  out <- cbind(out, values)
  attr(out, "bounds") <- d$bounds
  attr(out, "classes") <- d$intervals
  attr(out, "missing_value") <- d$missing_value
  out
}

write_varisp <- function(data, path, x = "x", y = "y", name = "name", variables = NULL,
                         bounds = NULL, classes = NULL, missing_value = -9) {
  prepared <- .prepare(data, x, y, name, variables, bounds, classes)
  if (!is.numeric(missing_value) || length(missing_value) != 1L || !is.finite(missing_value)) {
    stop("'missing_value' must be one finite number", call. = FALSE)
  }
  values <- prepared$values
  if (any(values == missing_value, na.rm = TRUE)) {
    stop("'missing_value' (", missing_value, ") is a value of the data: choose another code", call. = FALSE)
  }
  num <- function(v) formatC(v, digits = 17, format = "g", drop0trailing = TRUE)
  cells <- matrix(num(values), nrow = nrow(values))
  cells[is.na(values)] <- num(missing_value)
  header <- paste(c(nrow(values), ncol(values), num(missing_value), colnames(values)), collapse = "\t")
  line2 <- paste(c(prepared$intervals, num(prepared$bounds)), collapse = "\t")
  rows <- apply(cbind(prepared$name, num(prepared$x), num(prepared$y), cells), 1L, paste, collapse = "\t")
  writeLines(c(header, line2, rows, "END"), path, sep = "\n", useBytes = TRUE)
  invisible(path)
}
