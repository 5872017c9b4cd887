# Reading and writing varisp data files, by the library of the command-line program.

read_varisp <- function(path, distance = c("euclidean", "great-circle")) {
  distance <- if (missing(distance)) "" else match.arg(distance)   # "": not chosen
  if (!is.character(path) || length(path) != 1L || is.na(path)) {
    stop("'path' must be the name of one data file", call. = FALSE)
  }
  d <- .varisp_read(path.expand(path), distance)
  for (w in d$warnings) warning(w, call. = FALSE)
  values <- as.data.frame(d$values)
  names(values) <- d$varname
  out <- data.frame(name = d$name, x = d$x, y = d$y, stringsAsFactors = FALSE)
  out <- cbind(out, values)
  attr(out, "bounds") <- d$bounds
  attr(out, "classes") <- d$classes
  attr(out, "missing_value") <- d$missing_value
  out
}

write_varisp <- function(data, path, x = "x", y = "y", name = "name", variables = NULL,
                         bounds = NULL, classes = NULL, missing_value = NULL) {
  if (!is.character(path) || length(path) != 1L || is.na(path)) {
    stop("'path' must be the name of one file", call. = FALSE)
  }
  columns <- .columns(data, x, y, name, variables, !missing(name), "data")
  columns$missing_value <- if (is.null(missing_value)) attr(data, "missing_value") else as.double(missing_value)
  columns$classes <- .class_definition(bounds, classes)
  if (is.null(bounds) && is.null(classes)) columns$classes <- .class_definition(attr(data, "bounds"), attr(data, "classes"))
  columns$distance <- "euclidean"
  for (w in .varisp_write(columns, path.expand(path))) warning(w, call. = FALSE)
  invisible(path)
}
