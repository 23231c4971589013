// The 4 x 4 inverse the library's hit tests need, natively: the adjugate of a
// matrix of 16 numbers (element k at row k div 4, column k mod 4) and its
// determinant.
#pragma once

namespace vorozera {

// adj becomes the adjugate of m; returns m's determinant.
double MatrixAdjugate(const double m[16], double adj[16]);

// Whether a determinant is too small for the matrix to be inverted, against
// the size of the matrix itself (the product of its rows' lengths, which
// bounds the determinant), so that a matrix of small but sound scales
// inverts while one that flattens an axis does not.
bool MatrixIsNearlySingular(const double m[16], double det);

}  // namespace vorozera
