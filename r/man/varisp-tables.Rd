\name{varisp-tables}
\alias{varisp-tables}
\title{The columns of the tables of a varisp run}
\description{
The data frames \code{moran}, \code{geary}, \code{classes}, \code{correlations} and \code{run} that
\code{\link{correlogram}} and \code{\link{read_tables}} return, column by column. \code{NA}
marks an undefined value or an untested statistic.
}
\section{moran}{
One row per analysis, variable row and statistic.
\describe{
  \item{analysis}{\code{"all"} (every pair); with \code{by_type}: \code{"within_1"},
    \code{"within_2"} (pairs of two individuals of type 1, of type 2; the names are in
    \code{run}), \code{"within_both"} (pairs within either type), \code{"between"} (pairs of
    one individual of each type), and \code{"all"} as well: its observed values, moments and
    analytic tests those of the run without types, its permutation tests from the run's own
    arrangements, which keep every individual within its type.}
  \item{row, variable}{-2 \code{"weighted average"} (the pairwise coefficients averaged over
    the variables, weighted by their variances), -1 \code{"unweighted average"}, 0, 1, ... the
    variables.}
  \item{statistic}{\code{"I"}: Moran's I of one distance class; \code{"r_lindist"},
    \code{"b_lindist"}: correlation and slope of the pairwise coefficients on distance;
    \code{"r_logdist"}, \code{"b_logdist"}: the same on log distance; \code{"chisq"}: the
    sum over the classes of (I - mean)^2 / variance, with each class's permutation mean and
    variance, a test of the whole correlogram (where individuals share places, over classes 2
    to C, which the permutations of groups test).}
  \item{class, max_distance, mean_distance, pairs}{for \code{"I"}: the class, its upper
    bound, the mean distance of its pairs and their number.}
  \item{observed}{the statistic on the data. Moran's I is centred on its expectation: it is
    the mean standardised cross-product of the class's pairs plus 1/(n - 1), so the textbook
    I with binary weights (as in spdep's \code{moran.test}) is this value minus 1/(n - 1).}
  \item{permutations}{m, the permuted values that were defined.}
  \item{scheme}{\code{"individuals"} or \code{"groups"} (location groups permuted as wholes).}
  \item{perm_mean, q025, q975, q005, q995}{mean and 2.5, 97.5, 0.5, 99.5 \% quantiles of the
    permuted values (from 40 and from 200 values).}
  \item{p_lower, p_upper}{one-sided P values: (k + 1)/(m + 1) for the k permuted values at or
    below (at or above) the observed one; 0 when none is, 1 when all are.}
  \item{p_two_sided}{1 - |p_lower - p_upper|, exact: 0 means below 1/(m + 1); the report's P
    value.}
  \item{p_perm}{the P value to use: it counts the data's arrangement among the m + 1, so it is
    never below 2/(m + 1) and keeps its level, min(1, 2 min(L + 1, H + 1)/(m + 1)) for the L
    permuted values at or below the observed one and the H at or above; for \code{"chisq"}
    one-sided, (1 + the arrangements whose chi-square is at or above the data's)/(m + 1), each
    class standardised with its mean and variance over all m + 1 values.}
  \item{p_holm}{for \code{"I"}: \code{p_perm} after Holm's step-down adjustment over the
    classes of the row. With C tested classes it can be below 0.05 only from 40 C permutations
    on (a warning says so).}
  \item{perm_sd, z_perm}{for \code{"I"}: the standard deviation of the m permuted values
    (divisor m - 1) and the standardised deviate (observed - perm_mean) / perm_sd.}
  \item{expected}{for \code{"I"} of a variable in the analysis \code{"all"}, with two pairs
    or more in the class: the expectation of I without autocorrelation on the scale of
    \code{observed}, 0 (the textbook I's -1/(n - 1), since this I adds 1/(n - 1)).}
  \item{var_normal, z_normal, p_normal}{the analytic test under normality (Cliff and Ord,
    binary weights of the class: S0 = 2 N, S1 = 4 N, S2 = 4 sum(k_i^2) for the N pairs of the
    class, k_i the pairs of individual i; n the individuals with a value): the variance of I,
    z = (observed - expected) / sqrt(var_normal) and its two-sided normal P value.}
  \item{var_random, z_random, p_random}{the same under randomization (with the kurtosis of
    the values; from 4 values on).}
}
}
\section{geary}{
Geary's c per distance class of every variable of the analysis \code{"all"} (none for
the averages or the analyses within and between types), tested by the same permutations as Moran's I: the columns of the
\code{"I"} rows of \code{moran}, with \code{statistic} \code{"c"}. c is
(n - 1) sum (x_i - x_j)^2 / (2 n s^2 N) over the N pairs of the class whose two values are
present, n, the mean and the population variance s^2 of the variable as in the report; its
expectation is 1, and a c below 1 (similar neighbours, positive autocorrelation) has a small
\code{p_lower} and a negative z. Note: some packages (spdep's \code{geary.test}) report c's z
with the opposite sign, (1 - c) / sd.
}
\section{classes}{
\describe{
  \item{analysis, class, max_distance, mean_distance, pairs}{as in \code{moran}.}
  \item{participation}{the fraction of the individuals with at least one pair in the class.}
  \item{cv_participation}{the coefficient of variation of the number of pairs per individual.}
  \item{distance_range}{the class's distances as text: \code{"0"} for the class of distance
    0, \code{"(a, b]"} for the others (a the largest bound before it), \code{"none"} when no
    distance can fall in it.}
  \item{added}{\code{NA} for the classes of the definition; \code{"individuals share places"}
    for the class of distance 0 and \code{"pairs lie beyond the last bound"} for the class after
    the last bound, when the program added them.}
}
}
\section{correlations}{
\describe{
  \item{kind}{\code{"global"} (Pearson's r over the individuals with both values) or
    \code{"intraclass"} (location groups as classes; only with shared locations).}
  \item{variable1, variable2}{the two variables; equal for a variable's own intraclass
    coefficient.}
  \item{value}{the coefficient. The intraclass coefficient between two variables is a ratio
    of differences of mean squares: it can exceed 1 in magnitude.}
}
}
\section{run}{
Key and value: \code{version}, \code{data_file}, \code{output_file}, \code{start_time},
\code{seed}, \code{seed_source} (\code{"option"} given, \code{"clock"} the command line's
clock seed, \code{"random"} the system's random source, \code{"r"} R's generator),
\code{permutations}, \code{analyses_by_type}, \code{matrices}, \code{threads},
\code{individuals}, \code{variables}, \code{locations}, \code{classes}, \code{class_mode},
\code{distance}, and with two names \code{type1} and \code{type2}.
}
\seealso{\code{\link{correlogram}}, \code{\link{read_tables}}}
