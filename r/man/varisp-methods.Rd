\name{varisp-methods}
\alias{print.varisp}
\alias{plot.varisp}
\alias{as.data.frame.varisp}
\title{Methods for varisp results}
\description{
\code{print} summarises the classes and the classes with a Holm-adjusted two-sided P value
below 0.05 per variable, or says that nothing was tested; \code{plot} draws one panel per row (variables and averages) of one
analysis, Moran's I (or Geary's c) against the mean distance of the classes, with the band of
the 2.5 \% and 97.5 \% quantiles of the permuted values, a dotted line at the value expected
without autocorrelation (0 for the centred I, 1 for c) and filled markers where the
Holm-adjusted P value is below \code{alpha}, with a legend, the analysis and the distance unit;
\code{as.data.frame} gives the \code{moran} table.
}
\usage{
\method{print}{varisp}(x, ...)
\method{plot}{varisp}(x, y, analysis = NULL, vars = NULL, alpha = 0.05, unit = NULL,
     statistic = c("moran", "geary"), ...)
\method{as.data.frame}{varisp}(x, row.names = NULL, optional = FALSE, ...)
}
\arguments{
  \item{x}{a result of \code{\link{correlogram}}.}
  \item{y}{not used.}
  \item{analysis}{the analysis to draw (\code{"all"}, \code{"within_1"}, \code{"within_2"},
    \code{"within_both"}, \code{"between"}); \code{NULL}: the first.}
  \item{vars}{the rows to draw (variables, \code{"weighted average"},
    \code{"unweighted average"}); \code{NULL}: all.}
  \item{alpha}{the significance level of the filled markers.}
  \item{unit}{the distance unit on the x axis; \code{NULL}: km for great-circle distances,
    else none.}
  \item{statistic}{\code{"moran"} (Moran's I) or \code{"geary"} (Geary's c, which exists for
    the variables of the analysis over all individuals).}
  \item{row.names, optional}{not used.}
  \item{...}{not used; \code{plot} refuses any other argument (a misspelt name is an error,
    not the default drawing).}
}
\value{\code{x} invisibly for \code{print} and \code{plot}; a data frame for
\code{as.data.frame}.}
