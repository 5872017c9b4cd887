/*
 * Pins down address arithmetic and edge cases by comparing element addresses with positions
 * counted from data(), where each dimension's size is hi - lo + 1. The report tests write inside a
 * scratch directory and read the file back, since appending shows only across several calls. The
 * sort tests pass arrays with a spare slot zero, because the sorted range is 1 to n.
 */
#include "numeric/fp_contract.h"   // first: no fused multiply-add below

#include <gtest/gtest.h>

#include "numeric/message.h"
#include "numeric/offset_array.h"
#include "numeric/sort.h"
#include "report/report.h"
#include "support.h"

namespace varisp {
namespace {

TEST(OffsetArrays, MatrixIsRowMajorAndContiguousWithNegativeBounds) {
    // Rows -2 to 4 make 7 and columns -7 to 12 make 20, hence the 7 * 20 below.
    FMatrix m = matrix(-2, 4, -7, 12);
    EXPECT_EQ(&m[-2][-7], m.data());               // first element of the block
    EXPECT_EQ(&m[4][12], m.data() + 7 * 20 - 1);   // last element
    for (int r = -2; r < 4; ++r) {
        EXPECT_EQ(&m[r][12] + 1, &m[r + 1][-7]);   // rows are neighbours
        EXPECT_EQ(&m[r][-7] + 1, &m[r][-6]);
    }
    m[-1][3] = 2.5f;
    // Row -1 is 1 row after -2 and column 3 is 10 after -7, so the element lies at offset 30.
    EXPECT_EQ(m.data()[1 * 20 + 10], 2.5f);
}

TEST(OffsetArrays, TensorAndVectorsIndexWithTheirOwnBounds) {
    F3Tensor t = f3tensor(-2, 1, -7, 3, 0, 4);
    EXPECT_EQ(&t[-2][-7][0], t.data());
    EXPECT_EQ(&t[-2][-7][4] + 1, &t[-2][-6][0]);
    EXPECT_EQ(&t[-2][3][4] + 1, &t[-1][-7][0]);
    EXPECT_EQ(&t[1][3][4], t.data() + 4 * 11 * 5 - 1);

    IVector v = ivector(-3, 3);
    EXPECT_EQ(&v[-3], v.data());
    EXPECT_EQ(&v[3], v.data() + 6);
    FVector empty = vector(0, -1);   // nh = nl - 1: a valid empty vector
    EXPECT_EQ(empty.hi(), -1);
    RMatrix r = resample_stat_type_matrix(-2, 0, -7, 2);
    EXPECT_EQ(&r[-2][2] + 1, &r[-1][-7]);
}

TEST(OffsetArrays, AllocationFailureIsFatalWithTheMessage) {
    test::ScratchDir dir;
    // About 4e18 floats are asked for, far more than memory can hold, so the allocation must fail.
    EXPECT_EQ(test::fatal_message([] { matrix(0, 2000000000, 0, 2000000000); }),
              "\nallocation failure 2 in matrix()");
}

TEST(ReportWriter, CreatesAndAppendsWithNothingBetweenCalls) {
    test::ScratchDir dir;
    const ReportSink out{"out.txt", {}};
    writereport(out, "");
    EXPECT_TRUE(dir.exists("out.txt"));
    EXPECT_EQ(dir.read("out.txt"), "");
    writereport(out, "\nfirst");
    writereport(out, "\tsecond");
    EXPECT_EQ(dir.read("out.txt"), "\nfirst\tsecond");
}

TEST(ReportWriter, UnopenableFileIsFatal) {
    test::ScratchDir dir;
    EXPECT_THROW(writereport(ReportSink{dir.path("missing-dir/out.txt"), {}}, "text"), FatalError);
}

TEST(ShellSort, SortsOneBasedRangeAndLeavesSlotZero) {
    float a[] = {9.0f, 3.0f, 1.0f, 2.0f, 7.0f};
    shellsort(3, a);
    EXPECT_EQ(a[0], 9.0f);
    EXPECT_EQ(a[1], 1.0f);
    EXPECT_EQ(a[2], 2.0f);
    EXPECT_EQ(a[3], 3.0f);
    EXPECT_EQ(a[4], 7.0f);   // beyond n: untouched
    float one[] = {5.0f, 4.0f};
    shellsort(1, one);
    shellsort(0, one);
    EXPECT_EQ(one[1], 4.0f);

    // A longer run with repeats, against the standard sort.
    std::vector<float> v(1, 0.0f), expected;
    // The remainders run through all 311 values before repeating, so each occurs three or four
    // times in the 1000; less 100 they span -100 to 210, negatives included.
    for (int i = 0; i < 1000; ++i) v.push_back(float((i * 7919) % 311) - 100.0f);
    expected.assign(v.begin() + 1, v.end());
    std::sort(expected.begin(), expected.end());
    shellsort(1000, v.data());
    EXPECT_EQ(std::vector<float>(v.begin() + 1, v.end()), expected);
}

}   // namespace
}   // namespace varisp
