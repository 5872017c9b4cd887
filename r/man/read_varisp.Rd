\name{read_varisp}
\alias{read_varisp}
\title{Read a varisp data file}
\description{
Reads a data file in the format of the varisp program (two header lines, one line per
individual, an END line) into a data frame.
}
\usage{
read_varisp(path)
}
\arguments{
  \item{path}{the name of the data file.}
}
\value{
A data frame with columns \code{name}, \code{x}, \code{y} and one column per variable, the
file's missing-value code replaced by \code{NA}. Its attributes \code{bounds} (the upper class
bounds of line 2, \code{numeric(0)} for none), \code{classes} (the count of line 2, negative
for classes of equal numbers of pairs) and \code{missing_value} keep the rest of the header.
A fault in the file is an error carrying the program's message; data that look wrong give
warnings.
}
\examples{
woodland <- read_varisp(system.file("extdata", "woodland.txt", package = "varisp"))
head(woodland)
attr(woodland, "bounds")
}
