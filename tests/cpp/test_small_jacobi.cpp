// The fixed-size SVD and symmetric eigen solver of the KAK split must return
// Eigen's numbers bit for bit (signs and order of the vectors included): the
// synthesised circuits depend on them.  Checked on the blocks the split
// feeds them (real and imaginary parts of gates in the magic basis, exact
// zeros of both signs, repeated and vanishing values) and on random ones.
#include "cartan/small_jacobi.hpp"
#include "check.hpp"

#include <complex>
#include <cstring>
#include <random>
#include <vector>

using velqor::SmallSvd;
using cd = std::complex<double>;
using M4c = Eigen::Matrix<cd, 4, 4>;

template <int N>
bool svd_same(const Eigen::Matrix<double, N, N>& a) {
    Eigen::JacobiSVD<Eigen::Matrix<double, N, N>> ref(a, Eigen::ComputeFullU | Eigen::ComputeFullV);
    SmallSvd<N> got;
    velqor::small_jacobi_svd<N>(a.data(), got);
    const Eigen::Matrix<double, N, N> u = ref.matrixU(), v = ref.matrixV();
    bool same = got.ok;
    for (int i = 0; i < N; ++i) {
        same = same && std::memcmp(&got.s[i], &ref.singularValues()(i), sizeof(double)) == 0;
        for (int j = 0; j < N; ++j)
            same = same && std::memcmp(&got.u[i][j], &u(i, j), sizeof(double)) == 0 &&
                   std::memcmp(&got.v[i][j], &v(i, j), sizeof(double)) == 0;
    }
    return same;
}

template <int N>
bool eig_same(const Eigen::Matrix<double, N, N>& a) {
    using M = Eigen::Matrix<double, N, N>;
    const M sym = (a + a.transpose()) / 2;
    Eigen::SelfAdjointEigenSolver<M> ref(sym);
    M vec;
    Eigen::Matrix<double, N, 1> val;
    velqor::small_sym_eig<N>(sym, vec, val);
    const M rv = ref.eigenvectors();
    const Eigen::Matrix<double, N, 1> re = ref.eigenvalues();
    return std::memcmp(vec.data(), rv.data(), sizeof(M)) == 0 &&
           std::memcmp(val.data(), re.data(), sizeof(double) * N) == 0;
}

// Every leading and trailing block size of a 4x4 matrix, as the split uses them.
void check_blocks(const Eigen::Matrix4d& a) {
    CHECK(svd_same<4>(a));
    CHECK(eig_same<4>(a));
    CHECK(svd_same<3>(Eigen::Matrix3d(a.topLeftCorner<3, 3>())));
    CHECK(svd_same<3>(Eigen::Matrix3d(a.bottomRightCorner<3, 3>())));
    CHECK(eig_same<3>(Eigen::Matrix3d(a.topLeftCorner<3, 3>())));
    CHECK(svd_same<2>(Eigen::Matrix2d(a.bottomRightCorner<2, 2>())));
    CHECK(eig_same<2>(Eigen::Matrix2d(a.topLeftCorner<2, 2>())));
    CHECK(svd_same<1>(Eigen::Matrix<double, 1, 1>(a(3, 3))));
}

void check_gate(const M4c& u) {
    const double s = 1 / std::sqrt(2.0);
    const cd i(0, 1);
    M4c m;
    m << 1.0, i, 0.0, 0.0, 0.0, 0.0, i, 1.0, 0.0, 0.0, i, -1.0, 1.0, -i, 0.0, 0.0;
    m *= s;
    const M4c um = (m.adjoint() * u) * m;
    check_blocks(um.real());
    check_blocks(um.imag());
}

int main() {
    const cd i(0, 1);
    std::vector<M4c> gates;
    M4c g = M4c::Identity();
    gates.push_back(g);
    g = M4c::Zero(), g(0, 0) = g(1, 1) = g(2, 3) = g(3, 2) = 1.0;  // CNOT
    gates.push_back(g);
    g = M4c::Identity(), g(3, 3) = -1.0;  // CZ
    gates.push_back(g);
    g = M4c::Zero(), g(0, 0) = g(3, 3) = g(1, 2) = g(2, 1) = 1.0;  // SWAP
    gates.push_back(g);
    g(1, 2) = g(2, 1) = i;  // iSWAP
    gates.push_back(g);
    g = M4c::Zero();  // diagonal phases
    for (int k = 0; k < 4; ++k) g(k, k) = std::exp(i * (0.3 * k - 0.5));
    gates.push_back(g);
    Eigen::Matrix2cd h, ph;
    h << 1, 1, 1, -1;
    h /= std::sqrt(2.0);
    ph << 1, 0, 0, i;
    for (int r = 0; r < 4; ++r)  // a local product
        for (int c = 0; c < 4; ++c) g(r, c) = h(r / 2, c / 2) * ph(r % 2, c % 2);
    gates.push_back(g);
    for (const M4c& x : gates) {
        check_gate(x);
        check_gate(-x);
        check_gate(i * x);
    }

    // Exact zeros of both signs, repeated singular values and a rank-2 block.
    Eigen::Matrix4d a = Eigen::Matrix4d::Zero();
    a(0, 0) = a(1, 1) = 0.5;
    a(2, 2) = -0.0;
    a(0, 3) = -0.0;
    a(3, 2) = -0.25;
    check_blocks(a);
    a << 1, 2, 0, 0, 2, 4, 0, 0, 0, 0, -0.0, 0, 0, 0, 0, -3;
    check_blocks(a);
    check_blocks(Eigen::Matrix4d::Zero());

    std::mt19937_64 rng(7);
    std::normal_distribution<double> nd;
    for (int n = 0; n < 2000; ++n) {
        for (int k = 0; k < 16; ++k) {
            const unsigned r = unsigned(rng() % 8);
            a(k % 4, k / 4) = r < unsigned(n % 4) ? (r % 2 ? -0.0 : 0.0) : nd(rng);
        }
        check_blocks(a);
    }
    if (failures == 0) std::printf("OK\n");
    return failures != 0;
}
