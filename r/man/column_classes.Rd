\name{column_classes}
\alias{column_classes}
\title{The column types of a table}
\description{
Every column of the tables has one type, whatever the data: text (\code{"character"}), whole
numbers (\code{"integer"}) or doubles (\code{"numeric"}; single-precision values as the
double that their 9 written digits read as). An empty field is \code{NA}.
\code{read.delim(f, colClasses = column_classes(f), na.strings = "")} reads a TSV file of
\code{varisp --tables} into exactly the data frame that \code{\link{correlogram}} and
\code{\link{read_tables}} give for the same run, value for value.
}
\usage{
column_classes(table)
}
\arguments{
  \item{table}{the name of a table (\code{"moran"}, \code{"geary"}, \code{"classes"},
    \code{"correlations"} or \code{"run"}) or the path of its file.}
}
\value{A named character vector: the column names and their classes.}
\examples{
column_classes("classes")
}
