// __vorozera_matrix_inverse: a 4 x 4 matrix's inverse as a new array, or the
// matrix itself, with a warning, when its determinant is zero under the
// runtime's comparison tolerance. Bound by the misc-functions binder.
#include "lib/vorozera/system/matrix_inverse.h"

#include <cmath>

#include "lib/vorozera/vorozera.h"

using namespace vorozera;

namespace vorozera {

double MatrixAdjugate(const double m[16], double a[16]) {
    a[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
           m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    a[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
           m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    a[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
           m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    a[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
            m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    a[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
           m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    a[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
           m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    a[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
           m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    a[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
            m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    a[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
           m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    a[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
           m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    a[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
            m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    a[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
            m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    a[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
           m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    a[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
           m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    a[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
            m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    a[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
            m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    return m[0] * a[0] + m[1] * a[4] + m[2] * a[8] + m[3] * a[12];
}

bool MatrixIsNearlySingular(const double m[16], double det) {
    double bound = 1;
    for (int r = 0; r < 4; ++r)
        bound *= std::sqrt(m[r * 4] * m[r * 4] + m[r * 4 + 1] * m[r * 4 + 1] + m[r * 4 + 2] * m[r * 4 + 2] +
                           m[r * 4 + 3] * m[r * 4 + 3]);
    // A determinant of a millionth of its bound or less loses most of its digits.
    return !std::isfinite(det) || std::fabs(det) <= bound * 1e-12;
}

}  // namespace vorozera

// function __vorozera_matrix_inverse(matrix)
KVL_SCRIPT(kvl_Script___vorozera_matrix_inverse) {
    kvl::Frame f(self, other, result);
    kvl::Args args(argc, argv, 1);
    double m[16], adj[16];
    for (int32_t k = 0; k < 16; ++k) {
        kvl::Value e = (f.Line(2), kvl::At(args[0], k));
        kvl::Value number = e * 1;
        m[k] = number.AsReal();
    }
    kvl::Value out = (f.Line(3), f.Call(b_array_create, 16));
    kvl::Value det = (f.Line(4), MatrixAdjugate(m, adj));
    if (f.Line(5), det == 0) {
        f.Line(6), f.Call(kvl_Script___vorozera_trace, "Warning! Determinant of the matrix is zero"_k);
        return f.Line(7), f.Return(args[0]);
    }
    const double reciprocal = 1 / det.AsReal();
    for (int32_t k = 0; k < 16; ++k) f.Line(9), f.LocalAt(out, k) = adj[k] * reciprocal;
    return f.Line(10), f.Return(out);
}
