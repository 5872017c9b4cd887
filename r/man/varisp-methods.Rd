\name{varisp-methods}
\alias{print.varisp}
\alias{plot.varisp}
\alias{summary.varisp}
\alias{print.summary.varisp}
\alias{as.data.frame.varisp}
\alias{class_labels}
\alias{added_classes}
\title{Methods for varisp results}
\description{
\code{print} names the classes by their distance ranges, says which classes the program
added to the class definition (the class of distance 0 where individuals share places; the
class beyond the last bound where pairs lie beyond it: both enter Holm's adjustment and the
plot like the others), and lists per variable the classes with a Holm-adjusted two-sided P
value below 0.05, or says that nothing was tested.

\code{summary} gives, per analysis and variable row, the number of classes tested, the
classes whose Holm-adjusted P is below \code{alpha} (by distance range, \code{+} where the
observed value lies above the permutations' mean, \code{-} below, separated by \code{;}) and
the chi-square over the classes with its P value (\code{p_perm}).

\code{plot} draws one panel per row (variables and averages) of one analysis, Moran's I (or
Geary's c) against the mean distance of the classes, with the band of the 2.5 \% and 97.5 \%
quantiles of the permuted values, a dotted line at the value expected without
autocorrelation (0 for the centred I, 1 for c) and filled markers where the Holm-adjusted P
value is below \code{alpha}; a class of fewer pairs than varisp-plot's minimum (30) is drawn
grey and kept out of the scale (at its edge when beyond), as varisp-plot draws it. The legend
stands below the panels.

\code{class_labels} gives each class's distance range (\code{"0"}, \code{"(a, b]"}) by class
number; \code{added_classes} the classes the program added, with the reason.
\code{as.data.frame} gives the \code{moran} table.
}
\usage{
\method{print}{varisp}(x, ...)
\method{summary}{varisp}(object, alpha = 0.05, ...)
\method{plot}{varisp}(x, y, analysis = NULL, vars = NULL, alpha = 0.05, unit = NULL,
     statistic = c("moran", "geary"), ...)
\method{as.data.frame}{varisp}(x, row.names = NULL, optional = FALSE, ...)
class_labels(x)
added_classes(x)
}
\arguments{
  \item{x, object}{a result of \code{\link{correlogram}} (for \code{print.summary.varisp}, a summary).}
  \item{y}{not used.}
  \item{analysis}{the analysis to draw (\code{"all"}, \code{"within_1"}, \code{"within_2"},
    \code{"within_both"}, \code{"between"}); \code{NULL}: the first.}
  \item{vars}{the rows to draw (variables, \code{"weighted average"},
    \code{"unweighted average"}); \code{NULL}: all.}
  \item{alpha}{the significance level (filled markers; the classes of \code{summary}).}
  \item{unit}{the distance unit on the x axis; \code{NULL}: km for great-circle distances,
    else none.}
  \item{statistic}{\code{"moran"} (Moran's I) or \code{"geary"} (Geary's c, which exists for
    the variables of the analysis over all individuals).}
  \item{row.names, optional}{not used.}
  \item{...}{not used; \code{plot} refuses any other argument (a misspelt name is an error,
    not the default drawing).}
}
\value{\code{x} invisibly for \code{print} and \code{plot}; a data frame of class
\code{summary.varisp} for \code{summary}; a data frame for \code{as.data.frame}; named
character vectors for \code{class_labels} and \code{added_classes}.}
\examples{
d <- data.frame(x = c(0, 1, 3, 6, 10, 15), y = 0, v = c(1, 2, 4, 3, 5, 2))
r <- correlogram(d, bounds = c(2, 5), permutations = 99, seed = 1, progress = FALSE)
class_labels(r)
added_classes(r)
summary(r)
}
