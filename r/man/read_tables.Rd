\name{read_tables}
\alias{read_tables}
\title{Read the tables of a command-line run}
\description{
Reads the directory that \code{varisp --tables DIR} writes into the same object that
\code{\link{correlogram}} returns, with the same column types.
}
\usage{
read_tables(dir)
}
\arguments{
  \item{dir}{the tables directory; \code{moran.tsv} is needed, the other tables are read
    when present.}
}
\value{An object of class \code{varisp} without matrices.}
\examples{
dir <- tempfile()
\dontrun{system2("varisp", c("--permutations", "99", "--tables", dir, "data.txt", "report.txt"))}
}
