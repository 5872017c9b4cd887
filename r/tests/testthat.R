library(testthat)
library(varisp)
test_check("varisp")
