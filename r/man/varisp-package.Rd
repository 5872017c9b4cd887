\name{varisp-package}
\alias{varisp-package}
\alias{varisp}
\docType{package}
\title{Spatial autocorrelation analysis of quantitative data}
\description{
Whether, and at which distances, measured variables are spatially structured: Moran's I and
Geary's c per distance class, the regressions of the pairwise coefficients on distance and on
log distance, permutation tests with two-sided P values and Holm's adjustment over the
classes, a chi-square over the classes, the analytic tests under normality and
randomization, analyses within and between two types of individuals, and global and
intraclass correlation coefficients. The computation is the library of the \code{varisp}
command-line program: the same data and seed give the same numbers.
}
\details{
\itemize{
  \item \code{\link{correlogram}} analyses a data frame or an \code{sf} object of points and
    returns the tables as data frames (one type per column: \code{\link{column_classes}}).
  \item \code{print}, \code{summary} and \code{plot} of its result
    (\code{\link{print.varisp}}): the classes by distance range, those the program added, the
    significant classes and the chi-square per variable, the correlogram.
  \item \code{\link{read_varisp}} and \code{\link{write_varisp}} read and write the data files
    of the command line; \code{\link{read_tables}} reads the tables of a command-line run.
}
Distance classes come from upper bounds (\code{bounds}), from a number of classes of about
equal numbers of pairs (\code{classes}), from the data file's own definition, or by Sturges'
rule. Where individuals share places the program adds a class of distance 0, and where pairs
lie beyond the last bound a class beyond it; both are tested like the others.
}
\seealso{\code{\link{correlogram}}}
\examples{
woodland <- read_varisp(system.file("extdata", "woodland.txt", package = "varisp"))
r <- correlogram(woodland, permutations = 999, by_type = FALSE, seed = 1, progress = FALSE)
r
summary(r)
}
