\name{correlogram}
\alias{correlogram}
\title{Spatial autocorrelation analysis: Moran's I per distance class}
\description{
Runs the analysis of the varisp program on a data frame: Moran's I per distance class and
the regressions on distance and log distance for every variable and the two averages over
variables, permutation tests, and correlation coefficients. The engine is the command line's,
so the same data and seed give the same numbers, bit for bit.
}
\usage{
correlogram(data, x = "x", y = "y", name = "name", variables = NULL, bounds = NULL,
            classes = NULL, permutations = 0, by_type = FALSE, matrices = "none",
            seed = NULL, threads = NULL, distance = "euclidean", progress = interactive())
}
\arguments{
  \item{data}{a data frame, for instance from \code{\link{read_varisp}}.}
  \item{x, y}{the columns of the coordinates (longitude and latitude in degrees with
    \code{distance = "great-circle"}).}
  \item{name}{the column of the individuals' names; exactly two names make two types.}
  \item{variables}{the columns of the variables; \code{NULL}: every numeric column other than
    \code{x} and \code{y}. \code{NA} marks missing data.}
  \item{bounds}{upper class bounds.}
  \item{classes}{a number of classes of about equal numbers of pairs. Without \code{bounds}
    and \code{classes}, the attributes of \code{read_varisp} are used, else one class.}
  \item{permutations}{0 (no tests) or 40 to 10000 permutations per test.}
  \item{by_type}{the analyses within and between the two types.}
  \item{matrices}{\code{"none"}, \code{"averages"} or \code{"all"}: the pairwise
    coefficient matrices.}
  \item{seed}{the seed of the permutations (1 to 2147483646); \code{NULL}: drawn from R's
    generator, so \code{set.seed()} makes runs reproducible. It is recorded in \code{run}.}
  \item{threads}{threads for the permutation tests; \code{NULL}: every core.}
  \item{distance}{\code{"euclidean"} or \code{"great-circle"} (km on a sphere of radius
    6371.0088 km).}
  \item{progress}{show a progress bar. The computation can be interrupted between groups of
    permutations.}
}
\value{
An object of class \code{varisp}: a list of data frames \code{classes}, \code{moran},
\code{correlations} and \code{run}, each as \code{read.delim()} reads the table of the same
name that \code{varisp --tables} writes (\code{NA} for an undefined value or an untested
statistic); with \code{matrices}, also \code{distances} (an n x n matrix) and
\code{coefficients} (a named list of n x n matrices, \code{NA} where undefined).
}
\examples{
woodland <- read_varisp(system.file("extdata", "woodland.txt", package = "varisp"))
result <- correlogram(woodland, permutations = 99, by_type = TRUE, seed = 1, progress = FALSE)
result
head(as.data.frame(result))
}
