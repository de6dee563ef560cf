/*
 * Generates the matrix template's member code for the four element types.
 */
#include "core/zevq_matrix.h"

template class zevq_Matrix<unsigned char>;
template class zevq_Matrix<unsigned short>;
template class zevq_Matrix<double>;
template class zevq_Matrix<bool>;
