#pragma once
// Two-dimensional container used for image planes, pyramids and correlation windows.
//
// Elements are addressed (row, column): for images the row is y (top to bottom) and the
// column x (left to right). is_inside() is the one call that takes column first.
// Every row is its own heap block reached through row_index, so callers may hold row
// pointers; rows are not contiguous with each other. alloc() leaves elements
// uninitialised. The matrix owns its storage and is never copied as an object: use copy().
#include <new>

template <typename T>
class sample_matrix {
public:
    int rows = 0;
    int cols = 0;
    T** row_data = nullptr;   // owning table of row blocks
    T** row_index = nullptr;  // the same row pointers; element access goes through it
    int state = -1;           // status word for the user: -1 after construction and free()

    sample_matrix() = default;
    sample_matrix(const sample_matrix&) = delete;
    sample_matrix& operator=(const sample_matrix&) = delete;
    ~sample_matrix() { release(); }

    // False for dimensions below 1 (nothing changes) or when memory runs out (the matrix is
    // then empty: 0 x 0, nothing held).
    // Same dimensions on an allocated matrix: true, elements kept.
    virtual bool alloc(int r, int c);
    // True at once for unchanged dimensions, else free() then alloc().
    virtual bool reallocate(int r, int c);
    virtual void free();
    // New size keeping the elements at their indices; with align_bottom the old rows move
    // down so that the bottom rows line up. Added area gets fill. False for dimensions
    // below 1 or no memory, and the matrix is unchanged then.
    virtual bool expand(int r, int c, T fill, bool align_bottom);

    // Element-wise copy of source (state is not copied). Copying an empty source into an
    // allocated matrix empties it and returns false.
    bool copy(const sample_matrix<T>* source);
    void fill(T value);
    T get(int row, int col) const { return row_index[row][col]; }
    void set(int row, int col, T value) { row_index[row][col] = value; }
    // Column first: true when column x and row y address an element.
    bool is_inside(int x, int y) const { return x >= 0 && x < cols && y >= 0 && y < rows; }
    // 3 x 3 only (rule of Sarrus); any other size returns false and leaves *out alone.
    bool determinant(double* out) const;
    bool empty() const { return row_data == nullptr; }

protected:
    void release();
};

template <typename T>
void sample_matrix<T>::release()
{
    if (row_data) {
        for (int r = 0; r < rows; ++r) {
            delete[] row_data[r];
            row_data[r] = nullptr;
        }
        delete[] row_data;
        row_data = nullptr;
    }
    delete[] row_index;
    row_index = nullptr;
}

template <typename T>
bool sample_matrix<T>::alloc(int r, int c)
{
    if (r <= 0 || c <= 0) return false;
    if (row_data && rows == r && cols == c) return true;
    this->free();
    rows = r;
    cols = c;
    // What a failed allocation had is given back: the matrix is then empty, never a size
    // without samples.
    const auto failed = [this] {
        release();
        rows = cols = 0;
        return false;
    };
    row_data = new (std::nothrow) T*[r];
    if (!row_data) return failed();
    for (int i = 0; i < r; ++i) row_data[i] = nullptr;
    for (int i = 0; i < r; ++i) {
        row_data[i] = new (std::nothrow) T[c];
        if (!row_data[i]) return failed();
    }
    row_index = new (std::nothrow) T*[r];
    if (!row_index) return failed();
    for (int i = 0; i < r; ++i) row_index[i] = row_data[i];
    return true;
}

template <typename T>
bool sample_matrix<T>::reallocate(int r, int c)
{
    if (r == rows && c == cols) return true;
    this->free();
    return this->alloc(r, c);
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
bool sample_matrix<T>::expand(int r, int c, T fill, bool align_bottom)
{
    if (r <= 0 || c <= 0) return false;
    sample_matrix<T> tmp;
    if (!tmp.alloc(r, c)) return false;
    const int offset = align_bottom ? r - rows : 0;
    for (int i = 0; i < r; ++i) {
        T* out = tmp.row_index[i];
        const int s = i - offset;
        if (s < 0 || s >= rows) {
            for (int j = 0; j < c; ++j) out[j] = fill;
            continue;
        }
        const T* in = row_index[s];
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
    if (rows != source->rows || cols != source->cols || (rows > 0 && !row_data)) {
        // The state word belongs to the matrix's user; reallocating for the copy keeps it.
        const int kept = state;
        this->free();
        state = kept;
        if (!this->alloc(source->rows, source->cols)) return false;
    }
    if (rows <= 0) return true;
    for (int r = 0; r < rows; ++r) {
        const T* in = source->row_index[r];
        T* out = row_index[r];
        for (int c = 0; c < cols; ++c) out[c] = in[c];
    }
    return true;
}

template <typename T>
void sample_matrix<T>::fill(T value)
{
    for (int r = 0; r < rows; ++r) {
        T* out = row_index[r];
        for (int c = 0; c < cols; ++c) out[c] = value;
    }
}

template <typename T>
bool sample_matrix<T>::determinant(double* out) const
{
    if (rows != 3 || cols != 3) return false;
    const double a = double(get(0, 0)), b = double(get(0, 1)), c = double(get(0, 2));
    const double d = double(get(1, 0)), e = double(get(1, 1)), f = double(get(1, 2));
    const double g = double(get(2, 0)), h = double(get(2, 1)), i = double(get(2, 2));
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

extern template class sample_matrix<unsigned char>;
extern template class sample_matrix<unsigned short>;
extern template class sample_matrix<double>;
extern template class sample_matrix<bool>;
