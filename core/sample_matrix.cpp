/*
 * Instantiates the matrix once for each element type the header declares extern.
 */
#include "core/sample_matrix.h"

template class sample_matrix<unsigned char>;
template class sample_matrix<unsigned short>;
template class sample_matrix<double>;
template class sample_matrix<bool>;
