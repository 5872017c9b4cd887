\name{write_varisp}
\alias{write_varisp}
\title{Write a varisp data file}
\description{
Writes a data frame as a data file of the varisp program, so that the command line can
analyse it too.
}
\usage{
write_varisp(data, path, x = "x", y = "y", name = "name", variables = NULL,
             bounds = NULL, classes = NULL, missing_value = NULL)
}
\arguments{
  \item{data}{a data frame.}
  \item{path}{the file to write.}
  \item{x, y}{the columns of the coordinates.}
  \item{name}{the column of the individuals' names.}
  \item{variables}{the columns of the variables; \code{NULL}: every numeric column other than
    \code{x} and \code{y}.}
  \item{bounds}{upper class bounds.}
  \item{classes}{a number of classes of about equal numbers of pairs.}
  \item{missing_value}{the code written for \code{NA}; \code{NULL}: the attribute of
    \code{read_varisp}, else -9. When it is a value of the data (as a single-precision number)
    another code is chosen.}
}
\details{
Without \code{bounds} and \code{classes}, the attributes that \code{\link{read_varisp}}
attached are used, else the definition that \code{\link{correlogram}} takes for such data:
equal-count classes by Sturges' rule, so that the command line analyses the file as
\code{correlogram} analyses the data frame. Every value is written with the fewest digits
that read back to the same single-precision number. The data file reader keeps 10
characters of a variable's name and 15 of an individual's: names that it would make equal
(and so one type, or one variable) give a warning when the file is written. A name with a
blank cannot be written, and \code{correlogram} refuses it with the same message (a data file
reads a name up to a blank); nor can a name that a data file would read as its \code{END}
line.
}
\value{\code{path}, invisibly.}
\examples{
woodland <- read_varisp(system.file("extdata", "woodland.txt", package = "varisp"))
path <- tempfile(fileext = ".txt")
write_varisp(woodland, path)
identical(read_varisp(path), woodland)
}
