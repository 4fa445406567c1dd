// Numbers of a 2-D array held in a foreign buffer (any element type of
// bool/integer/float/complex, any byte strides), read into Eigen matrices,
// and Eigen matrices written out as C-ordered arrays.
#pragma once

#include "types.hpp"

#include <cstring>

namespace velqor {

struct StridedMatrix {
    const char* data = nullptr;
    Eigen::Index rows = 0, cols = 0;
    Eigen::Index row_stride = 0, col_stride = 0;  // in bytes
    // Element type: one of the buffer-protocol codes ?bBhHiIlLqQfd; with
    // `complex`, a pair of 'f' or 'd'.
    char kind = 'd';
    bool complex = false;

    static bool valid_kind(char kind, bool complex) {
        if (complex) return kind == 'd' || kind == 'f';
        return kind != '\0' && std::strchr("?bBhHiIlLqQfd", kind) != nullptr;
    }

    cd at(Eigen::Index i, Eigen::Index j) const {
        const char* p = data + i * row_stride + j * col_stride;
        if (complex) {
            if (kind == 'd') { double v[2]; std::memcpy(v, p, sizeof v); return {v[0], v[1]}; }
            float v[2]; std::memcpy(v, p, sizeof v); return {v[0], v[1]};
        }
        return scalar(p);
    }

    template <class M>
    void copy_into(M& out) const {
        out.resize(rows, cols);
        if (complex && kind == 'd') {  // complex128, the common case
            for (Eigen::Index i = 0; i < rows; ++i)
                for (Eigen::Index j = 0; j < cols; ++j) {
                    double v[2];
                    std::memcpy(v, data + i * row_stride + j * col_stride, sizeof v);
                    out(i, j) = cd(v[0], v[1]);
                }
            return;
        }
        for (Eigen::Index i = 0; i < rows; ++i)
            for (Eigen::Index j = 0; j < cols; ++j) out(i, j) = at(i, j);
    }

private:
    template <class T>
    static double load(const char* p) { T v; std::memcpy(&v, p, sizeof v); return double(v); }
    double scalar(const char* p) const {
        switch (kind) {
            case '?': return *reinterpret_cast<const unsigned char*>(p) ? 1.0 : 0.0;
            case 'b': return load<signed char>(p);
            case 'B': return load<unsigned char>(p);
            case 'h': return load<short>(p);
            case 'H': return load<unsigned short>(p);
            case 'i': return load<int>(p);
            case 'I': return load<unsigned int>(p);
            case 'l': return load<long>(p);
            case 'L': return load<unsigned long>(p);
            case 'q': return load<long long>(p);
            case 'Q': return load<unsigned long long>(p);
            case 'f': return load<float>(p);
            case 'd': return load<double>(p);
            default: return 0.0;
        }
    }
};

// m in C order into out (rows * cols complex numbers, or their real parts).
template <class M>
void write_c_order(const M& m, cd* out) {
    for (Eigen::Index i = 0; i < m.rows(); ++i)
        for (Eigen::Index j = 0; j < m.cols(); ++j) *out++ = m(i, j);
}
template <class M>
void write_c_order_real(const M& m, double* out) {
    for (Eigen::Index i = 0; i < m.rows(); ++i)
        for (Eigen::Index j = 0; j < m.cols(); ++j) *out++ = std::real(m(i, j));
}

}  // namespace velqor
