\name{read_varisp}
\alias{read_varisp}
\title{Read a varisp data file}
\description{
Reads a data file in the format of the varisp program (two header lines, one line per
individual, an END line) into a data frame.
}
\usage{
read_varisp(path, distance = c("euclidean", "great-circle"))
}
\arguments{
  \item{path}{the name of the data file.}
  \item{distance}{\code{"great-circle"}: x and y are longitudes and latitudes in degrees,
    checked as such. Not given: Euclidean, with a warning when every x lies within
    -180..180 and every y within -90..90 over more than one unit (perhaps degrees); giving
    \code{"euclidean"} keeps it without the warning.}
}
\value{
A data frame with columns \code{name}, \code{x}, \code{y} and one column per variable, the
file's missing-value code replaced by \code{NA}, each value the double of its decimal text
(9.8 reads as 9.8; \code{\link{correlogram}} rounds it to single precision once, as the
command line's reader does, so that the results are the command line's). Variables of one
name, and a variable named \code{name}, \code{x} or \code{y}, get the suffixes \code{.1},
\code{.2}, ..., named in a warning. Its attributes keep the rest of the header:
\code{bounds} (the upper class bounds of line 2, \code{numeric(0)} for none) or
\code{classes} (the number of classes of equal numbers of pairs), and \code{missing_value};
\code{\link{correlogram}} uses them.
A fault in the file is an error carrying the program's message (a number that is not whole
in its field, such as \code{21,8}, an empty or blank number field, is one); data that look
wrong give warnings (a unit after a number, as in \code{12.5kg}, which is ignored; values that
single precision changes, as a large common offset does).
}
\examples{
woodland <- read_varisp(system.file("extdata", "woodland.txt", package = "varisp"))
head(woodland)
attr(woodland, "bounds")
}
