#pragma once
// Two-dimensional container used for image planes, pyramids, correlation windows and
// small numeric matrices.
//
// Elements are addressed (row, column): for images the row is y (top to bottom) and the
// column x (left to right). isInside() is the one call that takes column first.
// Every row is its own heap block reached through rowIndex, so callers may hold row
// pointers; rows are not contiguous with each other. Alloc() leaves elements
// uninitialised. The matrix owns its storage and is never copied as an object: use copy().
#include <new>

template <typename T>
class sample_matrix {
public:
    int rows = 0;
    int cols = 0;
    T** rowData = nullptr;   // owning table of row blocks
    T** rowIndex = nullptr;  // the same row pointers; element access goes through it
    int state = -1;          // status word for the user: -1 after construction and free()

    sample_matrix() = default;
    sample_matrix(const sample_matrix&) = delete;
    sample_matrix& operator=(const sample_matrix&) = delete;
    ~sample_matrix() { release(); }

    // False for dimensions below 1 (nothing changes) or when memory runs out (the new
    // dimensions stay stored with whatever was obtained; free() releases it).
    // Same dimensions on an allocated matrix: true, elements kept.
    virtual bool Alloc(int r, int c);
    // True at once for unchanged dimensions, else free() then Alloc().
    virtual bool ReAlloc(int r, int c);
    virtual void free();
    // New size keeping the elements at their indices; with alignBottom the old rows move
    // down so that the bottom rows line up. Added area gets fill. False for dimensions
    // below 1 or no memory, and the matrix is unchanged then.
    virtual bool Expand(int r, int c, T fill, bool alignBottom);

    // Element-wise copy of source (state is not copied). Copying an empty source into an
    // allocated matrix empties it and returns false.
    bool copy(const sample_matrix<T>* source);
    void Fill(T value);
    T Get(int row, int col) const { return rowIndex[row][col]; }
    void Set(int row, int col, T value) { rowIndex[row][col] = value; }
    // Column first: true when column x and row y address an element.
    bool isInside(int x, int y) const { return x >= 0 && x < cols && y >= 0 && y < rows; }
    // 3 x 3 only (rule of Sarrus); any other size returns false and leaves *out alone.
    bool Determinant(double* out) const;
    bool empty() const { return rowData == nullptr; }

    // Double instance only. Inverse: false unless 3 x 3 with a determinant other than exactly
    // 0.0; out becomes the adjugate divided by the determinant. Multiply: this := a * b for
    // square a and b of one size, summed in ascending k.
    bool Inverse(sample_matrix<double>* out) const;
    bool Multiply(const sample_matrix<double>* a, const sample_matrix<double>* b);

protected:
    void release();
};

template <typename T>
void sample_matrix<T>::release()
{
    if (rowData) {
        for (int r = 0; r < rows; ++r) {
            delete[] rowData[r];
            rowData[r] = nullptr;
        }
        delete[] rowData;
        rowData = nullptr;
    }
    delete[] rowIndex;
    rowIndex = nullptr;
}

template <typename T>
bool sample_matrix<T>::Alloc(int r, int c)
{
    if (r <= 0 || c <= 0) return false;
    if (rowData && rows == r && cols == c) return true;
    this->free();
    rows = r;
    cols = c;
    rowData = new (std::nothrow) T*[r];
    if (!rowData) return false;
    for (int i = 0; i < r; ++i) rowData[i] = nullptr;
    for (int i = 0; i < r; ++i) {
        rowData[i] = new (std::nothrow) T[c];
        if (!rowData[i]) return false;
    }
    rowIndex = new (std::nothrow) T*[r];
    if (!rowIndex) return false;
    for (int i = 0; i < r; ++i) rowIndex[i] = rowData[i];
    return true;
}

template <typename T>
bool sample_matrix<T>::ReAlloc(int r, int c)
{
    if (r == rows && c == cols) return true;
    this->free();
    return this->Alloc(r, c);
}

template <typename T>
void sample_matrix<T>::free()
{
    if (rows <= 0 || cols <= 0) {
        // A failed first allocation may have stored nothing; still drop any table.
        release();
        rows = cols = 0;
        return;
    }
    release();
    rows = cols = 0;
    state = -1;
}

template <typename T>
bool sample_matrix<T>::Expand(int r, int c, T fill, bool alignBottom)
{
    if (r <= 0 || c <= 0) return false;
    sample_matrix<T> tmp;
    if (!tmp.Alloc(r, c)) return false;
    const int offset = alignBottom ? r - rows : 0;
    for (int i = 0; i < r; ++i) {
        T* out = tmp.rowIndex[i];
        const int s = i - offset;
        if (s < 0 || s >= rows) {
            for (int j = 0; j < c; ++j) out[j] = fill;
            continue;
        }
        const T* in = rowIndex[s];
        const int keep = c < cols ? c : cols;
        for (int j = 0; j < keep; ++j) out[j] = in[j];
        for (int j = keep; j < c; ++j) out[j] = fill;
    }
    this->free();
    return copy(&tmp);
}

template <typename T>
bool sample_matrix<T>::copy(const sample_matrix<T>* source)
{
    if (rows != source->rows || cols != source->cols || (rows > 0 && !rowData)) {
        // The state word belongs to the matrix's user; reallocating for the copy keeps it.
        const int kept = state;
        this->free();
        state = kept;
        if (!this->Alloc(source->rows, source->cols)) return false;
    }
    if (rows <= 0) return true;
    for (int r = 0; r < rows; ++r) {
        const T* in = source->rowIndex[r];
        T* out = rowIndex[r];
        for (int c = 0; c < cols; ++c) out[c] = in[c];
    }
    return true;
}

template <typename T>
void sample_matrix<T>::Fill(T value)
{
    for (int r = 0; r < rows; ++r) {
        T* out = rowIndex[r];
        for (int c = 0; c < cols; ++c) out[c] = value;
    }
}

template <typename T>
bool sample_matrix<T>::Determinant(double* out) const
{
    if (rows != 3 || cols != 3) return false;
    const double a = double(Get(0, 0)), b = double(Get(0, 1)), c = double(Get(0, 2));
    const double d = double(Get(1, 0)), e = double(Get(1, 1)), f = double(Get(1, 2));
    const double g = double(Get(2, 0)), h = double(Get(2, 1)), i = double(Get(2, 2));
    double sum = 0.0;
    sum += a * e * i;
    sum += b * f * g;
    sum += c * d * h;
    sum -= b * d * i;
    sum -= a * f * h;
    sum -= c * e * g;
    *out = sum;
    return true;
}

template <>
bool sample_matrix<double>::Inverse(sample_matrix<double>* out) const;
template <>
bool sample_matrix<double>::Multiply(const sample_matrix<double>* a, const sample_matrix<double>* b);

extern template class sample_matrix<unsigned char>;
extern template class sample_matrix<unsigned short>;
extern template class sample_matrix<double>;
extern template class sample_matrix<bool>;
