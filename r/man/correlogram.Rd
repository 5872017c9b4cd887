\name{correlogram}
\alias{correlogram}
\title{Spatial autocorrelation analysis: Moran's I per distance class}
\description{
Runs the analysis of the varisp program on a data frame: Moran's I per distance class and
the regressions on distance and log distance for every variable and the two averages over
variables, permutation tests, and correlation coefficients. The library is the command
line's, so the same data and seed give the same numbers, value for value; its checks,
limits and messages are the command line's too.

Moran's I of a class is the mean, over its pairs, of the standardised cross-products plus
\eqn{1/(n - 1)}: the textbook I with binary weights (\code{spdep::moran.test}, for instance)
plus \eqn{1/(n - 1)}, so about 0 without autocorrelation, with the same P values (on meuse,
every cell lies 1/154 above spdep's).

Every column but \code{x}, \code{y}, \code{name} and the variables that holds no numbers
(text, factor, logical) is named in one warning as left out; a column of numbers with
\code{NA} cells is numbers with missing values. Text of numbers with decimal commas, two
columns of one name, a column that is not there and an \code{sp} object get errors that say
what to do. A class whose statistic rests on fewer than 30 pairs with both values (element
\code{pairs_with_values} of the result) is drawn grey and dashed by \code{plot()}.
}
\usage{
correlogram(data, x = "x", y = "y", name = "name", variables = NULL, bounds = NULL,
            classes = NULL, permutations = 0, by_type = NULL,
            matrices = c("none", "averages", "all"), seed = NULL, threads = NULL,
            distance = c("euclidean", "great-circle"), progress = interactive(),
            engine = c("auto", "specified", "large"))
}
\arguments{
  \item{data}{a data frame, for instance from \code{\link{read_varisp}}, or an \code{sf}
    object of points: the coordinates then come from its geometry, and its CRS says how
    distances are measured (a geographic CRS: great-circle distances in km; a projected one:
    Euclidean distances in the CRS unit, which labels the plot's axis). Other geometries are
    refused with one line (give \code{sf::st_centroid()} of polygons, for instance).}
  \item{x, y}{the columns of the coordinates (longitude and latitude in degrees with
    \code{distance = "great-circle"}); not with an \code{sf} object.}
  \item{name}{the column of the individuals' names; exactly two names make two types.
    Without such a column (and \code{name} not given) the row names name the individuals.
    Names are kept whole.}
  \item{variables}{the columns of the variables; \code{NULL}: every numeric column other than
    \code{x}, \code{y} and \code{name}. \code{NA} marks missing data.}
  \item{bounds}{upper class bounds, ascending; 0 only as the first (the class of pairs at one
    location); at most 101, as a data file's line 2 takes them: a bound not above an earlier one
    makes a class that no distance falls in (its range \code{"none"}).}
  \item{classes}{a number of classes (1 to 101) of about equal numbers of pairs. Without
    \code{bounds} and \code{classes}, the class definition that \code{read_varisp} attached
    is used; when the data carry none, equal-count classes by Sturges' rule on the number of
    pairs, with a message.}
  \item{permutations}{0 (no tests) or 40 to 10000 permutations per test.}
  \item{by_type}{\code{TRUE} for the analyses within and between the two types, beside the
    analysis over all individuals (\code{"all"}: its observed values, Geary's c and analytic
    tests as with \code{FALSE}, its permutation tests from the same arrangements within the
    types as the others); \code{NULL}: not, with a warning when the names make two types.}
  \item{matrices}{\code{"none"}, \code{"averages"} or \code{"all"}: the distance and pairwise
    coefficient matrices.}
  \item{seed}{the seed of the permutations (1 to 2147483646); \code{NULL}: drawn from R's
    generator, so \code{set.seed()} makes runs reproducible. \code{run} records it, and
    \code{seed_source} says \code{option} (given) or \code{r} (drawn from R's generator).}
  \item{threads}{threads for every pass over the pairs and the permutation tests, capped at
    the machine's cores;
    \code{NULL}: every core.}
  \item{distance}{\code{"euclidean"} or \code{"great-circle"} (km on a sphere of radius
    6371.0088 km). With an \code{sf} object, the CRS decides; a \code{distance} that does not
    fit it is an error. Not given: Euclidean, with a warning when the coordinates may be
    longitudes and latitudes (every x within -180..180, every y within -90..90, over more
    than one unit).}
  \item{progress}{show a progress bar. The computation can be interrupted at any time: it
    stops within a small part of a second, in every pass of either engine.}
  \item{engine}{\code{"specified"}: the full pairwise tables (at most 4999 individuals; the
    only one with \code{by_type} and \code{matrices}); \code{"large"}: up to 1,000,000
    individuals in memory that grows with them, not with the pairs (the regressions on
    distance untested, the averages over variables untested when values are missing);
    \code{"auto"}: specified up to 4999 individuals, large beyond. A run of the large engine
    warns so, with why and what it leaves untested.}
}
\value{
An object of class \code{varisp}: a list of data frames \code{classes}, \code{moran},
\code{geary}, \code{correlations} and \code{run} with the columns of the tables of the same name that
\code{varisp --tables} writes and the same values (\code{NA} for an undefined value or an
untested statistic); with \code{matrices}, also \code{distances} (an n x n matrix, as the
report prints it: -1 for two individuals of one location group, -2 on the diagonal) and
\code{coefficients} (a named list of n x n matrices, 0 on the diagonal, \code{NA} where
undefined). Data that look wrong give warnings in the words of these arguments.
}
\seealso{\code{\link{varisp-tables}} for every column; \code{\link{read_tables}} reads the
tables of a command-line run.}
\examples{
woodland <- read_varisp(system.file("extdata", "woodland.txt", package = "varisp"))
result <- correlogram(woodland, permutations = 999, by_type = TRUE, seed = 1, progress = FALSE)
result
head(as.data.frame(result))
}
