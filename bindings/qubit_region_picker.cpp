// qubit_region_picker: validation of a chip topology and the choice of a
// connected region of physical qubits on it.
//
// The module's functions call each other through the module's namespace, so
// a caller that replaces one of them there sees its replacement used.  When
// the region growth and the connectivity test are the module's own, the
// selection runs them natively (the growths on native threads, the GIL
// released); a replacement is called once per task on the calling thread.
#include "support/common.hpp"


#include <algorithm>
#include <climits>
#include <new>
#include <unordered_map>

#include "placement/growth.hpp"
#include "placement/topology.hpp"

using namespace velqor;
using namespace velqor::py;
using namespace velqor::placement;

namespace {

// Looked up again on every call through module_fn, so a function or module that a caller assigns
// onto the module's namespace is the one that gets used.
nb::handle module_handle;
// Set once at the end of module initialisation. select_without_fidelity and chip_matrix compare
// the current namespace entries against them by identity, and take the native path only when they
// still match.
nb::handle own_search, own_connected;  // the module's own functions, to spot replacements

// The attribute is fetched afresh each time and never cached, so a replacement made after import
// is still seen.
nb::object module_fn(const char* name) { return nb::getattr(module_handle, name); }

// The reference is released into a bare handle. Callers keep it in a function-local static, so the
// NumPy attribute stays alive for the life of the process.
nb::handle np_attr(const char* name) {
    return nb::handle(nb::getattr(np_module(), name).release());  // cached by callers
}

[[noreturn]] void raise_value(const char* msg) { throw nb::value_error(msg); }

const char* const kNoQubit = "chip_topology must have at least one qubit.";
const char* const kNoStart = "no starting physical qubit to grow a region from.";

// Uses Python's own `>` operator, so Python ints of any size and NumPy scalars compare as they
// would in Python. A comparison that raises is rethrown as the pending Python error.
bool greater(nb::handle a, nb::handle b) {
    const int r = PyObject_RichCompareBool(a.ptr(), b.ptr(), Py_GT);
    if (r < 0) throw nb::python_error();
    return r == 1;
}

// PyNumber_Index accepts any object with __index__ (int, bool, NumPy integers) and rejects floats.
// A value outside long long raises OverflowError instead of being clipped.
long long as_index(nb::handle h) {
    nb::object i = nb::steal(PyNumber_Index(h.ptr()));
    if (!i.is_valid()) throw nb::python_error();
    const long long v = PyLong_AsLongLong(i.ptr());
    if (v == -1 && PyErr_Occurred()) throw nb::python_error();
    return v;
}

// An integer, saturated to the range of long long.
long long saturated_index(nb::handle h) {
    // Same conversion as as_index, but an out-of-range value is clipped instead of raised. For
    // example, 10**30 comes back as LLONG_MAX, so a huge logical_qubit_num reaches region_size and
    // is clamped there.
    nb::object i = nb::steal(PyNumber_Index(h.ptr()));
    if (!i.is_valid()) throw nb::python_error();
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(i.ptr(), &overflow);
    if (overflow) return overflow > 0 ? LLONG_MAX : LLONG_MIN;
    if (v == -1 && PyErr_Occurred()) throw nb::python_error();
    return v;
}

// Exactly two items of an edge, in iteration order.
std::pair<nb::object, nb::object> edge_items(nb::handle edge) {
    std::vector<nb::object> ends = unpack(edge, 2, "each edge must be a sequence");
    return {ends[0], ends[1]};
}

// A matrix read as a C-contiguous int64 array (the array itself when it
// already is one).
struct IntMatrix {
    // c_array yields a C-contiguous int64 view or copy. The shape checks run on that converted
    // array, not on the caller's object.
    explicit IntMatrix(nb::handle m) : array(c_array(m, NPY_INT64)) {
        PyArrayObject* a = array_object(array);
        if (PyArray_NDIM(a) != 2 || PyArray_DIM(a, 0) != PyArray_DIM(a, 1))
            raise_value("chip_topology must be a square matrix.");
        n = PyArray_DIM(a, 0);
        // The selectors cast n to int. This bound keeps that cast, and sums such as n + 1 in
        // region_size, within int.
        if (n > INT_MAX / 2) raise_value("chip_topology is too large");
        data = array_data<const std::int64_t>(array);
    }
    nb::object array;  // kept alive while read
    // Row-major n*n entries inside `array`'s buffer. The pointer is valid only while this
    // IntMatrix is alive.
    const std::int64_t* data = nullptr;
    Py_ssize_t n = 0;
};

// NumPy 64-bit integers for the given qubit numbers, as a list.
nb::list np_int64_list(const std::vector<int>& qs) {
    // Cached for the life of the process; see np_attr.
    static nb::handle array = np_attr("array");
    static nb::handle int64 = np_attr("int64");
    nb::list plain;
    for (int q : qs) plain.append(q);
    // Going through a NumPy int64 array makes PySequence_List yield NumPy int64 scalars rather
    // than Python ints. Those scalars are what the selection reports as its selected qubits.
    nb::object arr = array(plain, nb::arg("dtype") = int64);
    return nb::steal<nb::list>(PySequence_List(arr.ptr()));
}

// Region growths on native threads, with the core's failures turned into the
// host's exceptions; `rep[q]` is the object reported for qubit q.
std::vector<Region> grow_all(const NeighbourTable& t, const std::vector<int>& starts, int size, const double* fidelity,
                             const std::vector<nb::object>* rep = nullptr) {
    // The GIL is dropped while the core grows regions, so the core must not touch Python objects.
    // An exception unwinds the release guard first, so the GIL is held again before the catch
    // blocks set Python errors.
    try {
        nb::gil_scoped_release release;
        return grow_regions(t, starts, size, fidelity);
    } catch (const UnknownQubit& e) {
        // The KeyError carries the caller's own object for the unknown qubit when a representative
        // table is given, and otherwise the qubit's plain number.
        if (rep) PyErr_SetObject(PyExc_KeyError, (*rep)[size_t(e.qubit)].ptr());
        else PyErr_SetObject(PyExc_KeyError, nb::int_(e.qubit).ptr());
        throw nb::python_error();
    } catch (const FrontierExhausted&) {
        throw nb::index_error("list index out of range");
    }
}

// Clamps the requested size into [1, n + 1]. For example, with n = 5: k = 0 gives 1, k = 3 gives
// 3, and k = 9 or a saturated LLONG_MAX gives 6.
int region_size(long long k, Py_ssize_t n) {
    return int(std::clamp<long long>(k, 1, (long long)n + 1));
}

// The chip matrix restricted to the selected qubits (rows, then columns),
// checked for connectivity through the module's test.
nb::tuple finish_selection(nb::handle chip, nb::handle selected, nb::handle graph_degree) {
    // NumPy fancy indexing with the list of qubits first picks rows, then `[:, selected]` picks
    // the same columns. For example, selected [2, 5] yields the 2x2 block of rows and columns 2
    // and 5.
    nb::object rows = chip[selected];
    nb::object all = nb::steal(PySlice_New(nullptr, nullptr, nullptr));
    nb::object subgraph = rows[nb::make_tuple(all, selected)];
    // The connectivity test is looked up in the namespace, so a replaced
    // _is_connected_adjacency_matrix decides here too.
    if (!truth(module_fn("_is_connected_adjacency_matrix")(subgraph)))
        raise_value("subgraph must be a connected graph.");
    return nb::make_tuple(subgraph, selected, graph_degree);
}

// ---- topology conversion and connectivity ------------------------------------

struct UnionFind {
    // Plain Python lists, exposed read-write to Python through def_rw. Any value a caller stores
    // in them is used as it is by find and union.
    nb::list parent, rank;
};

// nanobind hands __init__ uninitialised storage, which is why the object is built at the end with
// placement new. The size goes through builtins.range, so any integer-like size works, and a size
// of zero or less gives empty lists.
void union_find_init(UnionFind* self, nb::handle size) {
    static nb::handle range = import_attr("builtins", "range");
    nb::object r = range(size);
    // Lists that cannot fit in the machine's memory are refused up front,
    // rather than left to the system's out-of-memory killer.
    const Py_ssize_t n = py_len(r);
    require_memory(double(n) * 48);  // two pointers and an int object each
    PyObject* items = PySequence_List(r.ptr());
    if (!items) throw nb::python_error();
    nb::list parent = nb::steal<nb::list>(items);
    nb::list zero;
    zero.append(0);
    // Repeating a one-element list gives n zeros, with the same length as parent.
    nb::object rank = nb::steal(PySequence_Repeat(zero.ptr(), PyList_GET_SIZE(parent.ptr())));
    if (!rank.is_valid()) throw nb::python_error();
    new (self) UnionFind{parent, nb::borrow<nb::list>(rank)};
}

nb::object get_item(nb::handle container, nb::handle key) {
    nb::object v = nb::steal(PyObject_GetItem(container.ptr(), key.ptr()));
    if (!v.is_valid()) throw nb::python_error();
    return v;
}

void set_item(nb::handle container, nb::handle key, nb::handle value) {
    if (PyObject_SetItem(container.ptr(), key.ptr(), value.ptr()) != 0) throw nb::python_error();
}

// Python's recursion limit for the native recursion of find: a parent list
// set by hand may hold a cycle.
struct RecursionGuard {
    RecursionGuard() {
        if (Py_EnterRecursiveCall(" in UnionFind.find")) throw nb::python_error();
    }
    ~RecursionGuard() { Py_LeaveRecursiveCall(); }
};

// Recursive path compression. Each node on the path is re-pointed at the root, and parent[x] is
// read again afterwards so the root is returned. For example, with parent [1, 2, 2]: find(0) calls
// find(1), which calls find(2) and gets 2. That sets parent[1] = 2, then parent[0] = 2, and the
// result is 2.
nb::object union_find_find(UnionFind& self, nb::handle x) {
    RecursionGuard guard;
    nb::object p = get_item(self.parent, x);
    // Py_NE is used so objects with their own __ne__ decide whether x is a root.
    const int differs = PyObject_RichCompareBool(p.ptr(), x.ptr(), Py_NE);
    if (differs < 0) throw nb::python_error();
    if (differs) set_item(self.parent, x, union_find_find(self, p));
    return get_item(self.parent, x);
}

// Union by rank. The root with the greater rank becomes the parent. On a tie, x's root is hung
// under y's root and y's root's rank goes up by one; for example, ranks 0 and 0 give parent[rx] =
// ry and rank[ry] = 1. Unequal ranks leave the rank list unchanged.
void union_find_union(UnionFind& self, nb::handle x, nb::handle y) {
    nb::object rx = union_find_find(self, x);
    nb::object ry = union_find_find(self, y);
    const int same = PyObject_RichCompareBool(rx.ptr(), ry.ptr(), Py_EQ);
    if (same < 0) throw nb::python_error();
    if (same) return;
    nb::object rank_x = get_item(self.rank, rx), rank_y = get_item(self.rank, ry);
    if (greater(rank_x, rank_y)) {
        set_item(self.parent, ry, rx);
        return;
    }
    set_item(self.parent, rx, ry);
    const int equal = PyObject_RichCompareBool(rank_x.ptr(), rank_y.ptr(), Py_EQ);
    if (equal < 0) throw nb::python_error();
    if (equal) {
        nb::object bumped = nb::steal(PyNumber_Add(rank_y.ptr(), nb::int_(1).ptr()));
        if (!bumped.is_valid()) throw nb::python_error();
        set_item(self.rank, ry, bumped);
    }
}

// n comes from shape[0]. An empty or zero-sized matrix raises IndexError rather than counting as
// connected.
bool is_connected(nb::handle matrix) {
    nb::object shape = matrix.attr("shape");
    const Py_ssize_t n = Py_ssize_t(as_index(nb::object(shape[0])));
    if (n <= 0) throw nb::index_error("list index out of range");
    // The in-place fast path is only for ndarrays that are square and of numeric kind (bool,
    // signed, unsigned, float, complex). Everything else goes entry by entry below.
    if (is_ndarray(matrix)) {
        const std::string kind = nb::cast<std::string>(matrix.attr("dtype").attr("kind"));
        if (py_len(shape) == 2 && as_index(nb::object(shape[1])) == n && kind.size() == 1 &&
            std::string("biufc").find(kind) != std::string::npos) {
            // The elementwise `!= 0` gives a boolean array. Forcing it C-contiguous and
            // read-only-aligned makes each entry one byte, row-major, which is what
            // upper_triangle_connected reads.
            nb::object ne = nb::steal(PyObject_RichCompare(matrix.ptr(), nb::int_(0).ptr(), Py_NE));
            if (!ne.is_valid()) throw nb::python_error();
            nb::object mask = nb::steal(PyArray_FromAny(ne.ptr(), nullptr, 0, 0, NPY_ARRAY_CARRAY_RO, nullptr));
            if (!mask.is_valid()) throw nb::python_error();
            // Read in place only when the mask's own shape is what `shape`
            // said (an array subclass may answer anything).
            const PyArrayObject* a = array_object(mask);
            if (PyArray_NDIM(a) == 2 && PyArray_ITEMSIZE(a) == 1 && PyArray_DIM(a, 0) == n && PyArray_DIM(a, 1) == n)
                return upper_triangle_connected(array_data<const unsigned char>(mask), size_t(n));
        }
    }
    // Anything else: read entry by entry, row first and then column.
    std::vector<std::pair<size_t, size_t>> edges;
    // Only entries with j > i are read, so the diagonal and the lower triangle never affect the
    // answer. An asymmetric matrix is judged by its upper half alone.
    for (Py_ssize_t i = 0; i < n; ++i) {
        nb::object row = matrix[nb::int_(i)];
        for (Py_ssize_t j = i + 1; j < n; ++j) {
            nb::object v = row[nb::int_(j)];
            nb::object ne = nb::steal(PyObject_RichCompare(v.ptr(), nb::int_(0).ptr(), Py_NE));
            if (!ne.is_valid()) throw nb::python_error();
            if (truth(ne)) edges.emplace_back(size_t(i), size_t(j));
        }
    }
    return edges_connected(size_t(n), edges);
}

// Row or column q of an n x n array, negative numbers counting from the end.
size_t matrix_index(nb::handle q, long long n) {
    // Follows NumPy's rule for negative indices. With n = 4, q = -1 maps to 3, while q = 4 or q =
    // -5 raises IndexError with NumPy's wording.
    const long long v = as_index(q);
    const long long i = v < 0 ? v + n : v;
    if (i < 0 || i >= n)
        throw nb::index_error(
            ("index " + std::to_string(v) + " is out of bounds for axis 0 with size " + std::to_string(n)).c_str());
    return size_t(i);
}

// Only an exact list is accepted. The first pass takes builtins.max of each edge, so an edge may
// be any iterable of comparable items. The matrix side is the largest qubit plus one; for example,
// [[0, 1], [1, 3]] gives a 4x4 matrix.
nb::object adjacency_list_to_adjacency_matrix(nb::handle adjacency_list) {
    if (!PyList_CheckExact(adjacency_list.ptr())) type_fail("adjacency_list", "list", adjacency_list);
    static nb::handle max = import_attr("builtins", "max");
    static nb::handle zeros = np_attr("zeros");
    nb::object largest;
    for (nb::handle edge : adjacency_list) {
        nb::object m = max(edge);
        if (!largest.is_valid() || greater(m, largest)) largest = m;
    }
    if (!largest.is_valid()) raise_value("adjacency_list must hold at least one edge.");
    nb::object n_obj = nb::steal(PyNumber_Add(largest.ptr(), nb::int_(1).ptr()));
    if (!n_obj.is_valid()) throw nb::python_error();
    const long long n = as_index(n_obj);
    static nb::handle int_type = import_attr("builtins", "int");
    // dtype=int gives NumPy's default integer. The buffer size check below refuses the matrix when
    // that type is not 8 bytes wide, because the fill writes int64 values.
    nb::object matrix = zeros(nb::make_tuple(n_obj, n_obj), nb::arg("dtype") = int_type);
    // All indices are converted and range-checked before the buffer is taken, so a bad edge raises
    // while no buffer is held.
    std::vector<std::pair<size_t, size_t>> entries;
    for (nb::handle edge : adjacency_list) {
        auto [qa, qb] = edge_items(edge);
        entries.emplace_back(matrix_index(qa, n), matrix_index(qb, n));
    }
    Py_buffer b;
    // Every path after a successful GetBuffer releases the buffer, including the size-mismatch
    // error.
    if (PyObject_GetBuffer(matrix.ptr(), &b, PyBUF_C_CONTIGUOUS | PyBUF_WRITABLE) != 0) throw nb::python_error();
    if (b.len != Py_ssize_t(n * n * sizeof(std::int64_t))) {
        PyBuffer_Release(&b);
        raise_value("the adjacency matrix made for chip_topology has an unexpected size");
    }
    auto* d = static_cast<std::int64_t*>(b.buf);
    // Both (a, c) and (c, a) are set, so the result is symmetric. Repeated edges write the same 1
    // again, and a self-loop (a == c) sets one diagonal entry.
    for (auto [a, c] : entries) {
        d[a * size_t(n) + c] = 1;
        d[c * size_t(n) + a] = 1;
    }
    PyBuffer_Release(&b);
    return matrix;
}

// ---- region growth -----------------------------------------------------------

// The neighbour table of a dictionary {qubit: neighbours}, qubits numbered
// densely in ascending order of their values; rep[id] is the object reported
// for a qubit (the start itself for the start).
struct DictTable {
    NeighbourTable table;
    std::vector<nb::object> rep;
    int start = 0;
};

// intern gives each distinct integer value a dense id in order of first appearance; the start is
// interned first, so it gets id 0. table_of_rows then renumbers the ids, and r.rank[old] is each
// value's new id. rep is permuted to match, and the start's new id is returned.
DictTable read_connected_dict(nb::handle connected_dict, nb::handle start) {
    std::unordered_map<long long, int> id_of;
    std::vector<long long> value;
    std::vector<char> from_key;  // rep came from a dictionary key (members take precedence)
    DictTable out;
    auto intern = [&](nb::handle q, bool key) {
        const long long v = as_index(q);
        auto it = id_of.find(v);
        if (it != id_of.end()) {
            const size_t id = size_t(it->second);
            // A representative taken from a dictionary key is replaced by the first non-key object
            // with the same value, such as a neighbour-list member. The start is interned as a
            // non-key, so the start object itself is always reported for its value.
            if (!key && from_key[id]) {
                out.rep[id] = nb::borrow(q);
                from_key[id] = 0;
            }
            return it->second;
        }
        const int id = int(value.size());
        id_of.emplace(v, id);
        value.push_back(v);
        out.rep.push_back(nb::borrow(q));
        from_key.push_back(key);
        return id;
    };
    const int start_id = intern(start, false);
    std::vector<std::pair<int, std::vector<int>>> rows;  // (qubit, its neighbours) as positions in `value`
    PyObject *key, *val;
    Py_ssize_t pos = 0;
    // PyDict_Next hands out borrowed references. They are turned into owned objects because intern
    // runs __index__, which may execute Python code.
    while (PyDict_Next(connected_dict.ptr(), &pos, &key, &val)) {
        nb::object k = nb::borrow(key), v = nb::borrow(val);
        std::pair<int, std::vector<int>> row{intern(k, true), {}};
        for (nb::handle m : v) row.second.push_back(intern(m, false));
        rows.push_back(std::move(row));
    }
    RenumberedTable r = table_of_rows(value, rows);
    std::vector<nb::object> rep(value.size());
    for (size_t i = 0; i < value.size(); ++i) rep[size_t(r.rank[i])] = out.rep[i];
    out.rep = std::move(rep);
    out.table = std::move(r.table);
    out.start = r.rank[size_t(start_id)];
    return out;
}

// Only an exact dict and an exact int are accepted. Any k of 1 or less returns the start alone
// with 0 edges, without reading the dictionary, so a start missing from it is never checked in
// that case.
nb::tuple greedy_search_without_fidelity(nb::handle connected_dict, nb::handle logical_qubit_num,
                                         nb::handle starting_physical_qubit) {
    if (!PyDict_CheckExact(connected_dict.ptr())) type_fail("connected_dict", "dict", connected_dict);
    require_exact_int(logical_qubit_num, "logical_qubit_num");
    const long long k = saturated_index(logical_qubit_num);
    if (k <= 1) {
        nb::list region;
        region.append(starting_physical_qubit);
        return nb::make_tuple(region, 0);
    }
    DictTable d = read_connected_dict(connected_dict, starting_physical_qubit);
    // A single start gives exactly one region, r[0]. Its qubits are reported through rep, so
    // callers get back their own objects.
    std::vector<Region> r = grow_all(d.table, {d.start}, region_size(k, d.table.n), nullptr, &d.rep);
    nb::list region;
    for (int q : r[0].qubits) region.append(d.rep[size_t(q)]);
    return nb::make_tuple(region, r[0].edges);
}

// Returns three counts for the candidate. degree is its neighbour count. d1 is how many selected
// qubits are its neighbours. d2 is how many selected qubits have at least one neighbour in common
// with it, where the inner loop stops at the first shared neighbour. For example, neighbours {1,
// 2} and selected {1, 3} with 3's neighbours [2] give (2, 1, 1).
nb::tuple criteria_for_candidate(nb::handle connected_dict, nb::handle selected_physical_qubits,
                                 nb::handle candidate_physical_qubit) {
    if (!PyDict_CheckExact(connected_dict.ptr())) type_fail("connected_dict", "dict", connected_dict);
    if (!PySet_CheckExact(selected_physical_qubits.ptr()))
        type_fail("selected_physical_qubits", "set", selected_physical_qubits);
    auto contains = [](nb::handle container, nb::handle item) {
        const int r = PySequence_Contains(container.ptr(), item.ptr());
        if (r < 0) throw nb::python_error();
        return r == 1;
    };
    // A candidate or selected qubit missing from the dictionary raises KeyError from the
    // subscript.
    nb::object nc = connected_dict[candidate_physical_qubit];
    const Py_ssize_t degree = py_len(nc);
    long d1 = 0, d2 = 0;
    for (nb::handle s : selected_physical_qubits)
        if (contains(nc, s)) ++d1;
    for (nb::handle s : selected_physical_qubits) {
        nb::object ns = connected_dict[s];
        for (nb::handle x : ns)
            if (contains(nc, x)) {
                ++d2;
                break;
            }
    }
    return nb::make_tuple(degree, d1, d2);
}

// ---- region selection ---------------------------------------------------------

nb::tuple select_without_fidelity(nb::handle chip_topology, nb::handle logical_qubit_num,
                                  nb::handle starting_physical_qubit_num) {
    require_exact_int(logical_qubit_num, "logical_qubit_num");
    if (!starting_physical_qubit_num.is_none() && !PyLong_CheckExact(starting_physical_qubit_num.ptr()))
        type_fail("starting_physical_qubit_num", "int or None", starting_physical_qubit_num);
    IntMatrix chip(chip_topology);
    const int n = int(chip.n);
    // The start list holds the qubits whose column sum is maximal; for example, degrees [1, 3, 2,
    // 3] give starts [1, 3].
    nb::list starting = np_int64_list(max_degree_qubits(column_sums(chip.data, n)));
    if (!starting_physical_qubit_num.is_none()) {
        static nb::handle min = import_attr("builtins", "min");
        // The sample size is capped at the number of maximum-degree qubits. The sample is taken
        // with the module's `random`, so its order is random and a replaced `random` is honoured.
        nb::object m = min(nb::int_(PyList_GET_SIZE(starting.ptr())), starting_physical_qubit_num);
        nb::object sample = nb::getattr(module_fn("random"), "sample")(starting, m);
        starting = nb::steal<nb::list>(PySequence_List(sample.ptr()));
    }
    const long long k = saturated_index(logical_qubit_num);

    nb::object search = module_fn("_greedy_search_without_fidelity");
    nb::object selected, graph_degree;
    // The native path runs only while the namespace still holds the module's own search function.
    if (search.is(own_search)) {
        std::vector<int> starts;
        for (nb::handle s : starting) {
            const long long q = as_index(s);
            // A start outside the chip raises KeyError carrying the start object itself.
            if (q < 0 || q >= n) {
                PyErr_SetObject(PyExc_KeyError, s.ptr());
                throw nb::python_error();
            }
            starts.push_back(int(q));
        }
        // A sample count of zero leaves no starts, and that is refused with a ValueError.
        if (starts.empty()) raise_value(kNoStart);
        const NeighbourTable table = neighbours_of_matrix(chip.data, n);
        const std::vector<Region> regions = grow_all(table, starts, region_size(k, n), nullptr);
        const Region& best = regions[size_t(most_edges(regions))];
        selected = np_int64_list(best.qubits);
        graph_degree = nb::int_(best.edges);
    } else {
        // A replaced search gets the neighbour table as a dictionary of sets.
        const NeighbourTable table = neighbours_of_matrix(chip.data, n);
        // A replaced search gets {int: set of np.int64 neighbours} and is called once per start on
        // this thread.
        nb::dict connected;
        for (int q = 0; q < n; ++q)
            connected[nb::int_(q)] =
                nb::steal(PySet_New(np_int64_list(std::vector<int>(table.begin(q), table.end(q))).ptr()));
        nb::object best;
        for (nb::handle s : starting) {
            nb::object r = search(connected, logical_qubit_num, s);
            // The comparison is strict, so on equal edge counts the earlier start's result is
            // kept.
            if (!best.is_valid() || greater(nb::object(r[nb::int_(1)]), nb::object(best[nb::int_(1)]))) best = r;
        }
        if (!best.is_valid()) raise_value(kNoStart);
        selected = best[nb::int_(0)];
        graph_degree = best[nb::int_(1)];
    }
    return finish_selection(chip_topology, selected, graph_degree);
}

nb::tuple select_with_fidelity(nb::handle chip_topology, nb::handle logical_qubit_num,
                               nb::handle physical_qubit_fidelity) {
    IntMatrix chip(chip_topology);
    const int n = int(chip.n);
    // The fidelities are read as C-contiguous doubles and copied, so the core's threads never
    // touch the caller's array.
    nb::object fid = c_array(physical_qubit_fidelity, NPY_DOUBLE);
    const double* f = array_data<const double>(fid);
    const std::vector<double> fidelity(f, f + array_size(fid));
    if (fidelity.size() != size_t(n)) raise_value("physical_qubit_fidelity must have the same length as chip_topology.");
    const long long k = saturated_index(logical_qubit_num);
    // This check comes after the length check. For an empty chip, a non-empty fidelity array
    // reports the length mismatch first.
    if (n == 0) raise_value(kNoQubit);

    // Every qubit is a start, so one region is grown per qubit.
    std::vector<int> starts(size_t(n), 0);
    for (int q = 0; q < n; ++q) starts[size_t(q)] = q;
    const NeighbourTable table = neighbours_of_matrix(chip.data, n);
    const std::vector<Region> regions = grow_all(table, starts, region_size(k, n), fidelity.data());
    const Region& best = regions[size_t(most_edges_then_fidelity(regions))];
    return finish_selection(chip_topology, np_int64_list(best.qubits), nb::int_(best.edges));
}

// ---- the entry ------------------------------------------------------------------

// The chip as a validated matrix and its qubit count.
std::pair<nb::object, Py_ssize_t> chip_matrix(nb::handle chip_topology) {
    if (is_ndarray(chip_topology)) {
        static nb::handle issubdtype = np_attr("issubdtype");
        static nb::handle integer = np_attr("integer");
        nb::object shape = chip_topology.attr("shape");
        // PySequence_GetItem is used so that a 0-d array, whose shape is empty, raises IndexError
        // here.
        nb::object first = nb::steal(PySequence_GetItem(shape.ptr(), 0));
        if (!first.is_valid()) throw nb::python_error();
        const Py_ssize_t n = Py_ssize_t(as_index(first));
        if (py_len(shape) != 2 || as_index(nb::object(shape[nb::int_(1)])) != n)
            raise_value("chip_topology must be a square matrix.");
        // np.issubdtype(..., np.integer) is false for bool and float dtypes, so those arrays are
        // refused even when they hold only 0 and 1.
        if (!truth(issubdtype(chip_topology.attr("dtype"), integer))) raise_value("chip_topology must be an integer matrix.");
        {
            IntMatrix m(chip_topology);
            if (m.n != n) raise_value("chip_topology must be a square matrix.");  // (a subclass's shape may not be its data's)
            if (n == 0) raise_value(kNoQubit);
            // The binary check runs over all n*n entries of the int64 view, so the diagonal is
            // checked too.
            const auto [lo, hi] = min_max(m.data, size_t(n) * size_t(n));
            if (lo < 0 || hi > 1) raise_value("chip_topology must be a binary matrix.");
            if (!is_symmetric(m.data, size_t(n))) raise_value("chip_topology must be a symmetric matrix.");
            nb::object test = module_fn("_is_connected_adjacency_matrix");
            // The module's own test runs natively on the int64 data. A replaced test is called
            // with the caller's original array.
            const bool connected = test.is(own_connected) ? upper_triangle_connected(m.data, size_t(n))
                                                          : truth(test(chip_topology));
            if (!connected) raise_value("chip_topology must be a connected graph.");
        }
        // The caller's array itself is returned, not the int64 conversion.
        return {nb::borrow(chip_topology), n};
    }
    if (PyList_Check(chip_topology.ptr())) {
        for (nb::handle edge : chip_topology)
            if (py_len(edge) != 2) raise_value("Each edge in chip_topology must have 2 qubits.");
        const Py_ssize_t edges = PyList_GET_SIZE(chip_topology.ptr());
        std::vector<long long> values;
        for (nb::handle edge : chip_topology)
            for (nb::handle q : edge) {
                // PyLong_Check also admits bool. Values beyond long long are recorded as -1, which
                // no numbering from 0 contains.
                if (!PyLong_Check(q.ptr())) raise_value("All qubits in chip_topology must be integers.");
                int overflow = 0;
                const long long v = PyLong_AsLongLongAndOverflow(q.ptr(), &overflow);
                values.push_back(overflow ? -1 : v);
            }
        // A negative count means the qubit numbers do not run continuously from 0, as the error
        // message says.
        const Py_ssize_t n = Py_ssize_t(continuous_qubit_count(values, size_t(edges)));
        if (n < 0) raise_value("chip_topology physical qubit index must be continuous from 0.");
        // An empty plain list is refused here in words; a list subclass goes
        // on to the conversion, which refuses it by its type.
        if (n == 0 && PyList_CheckExact(chip_topology.ptr())) raise_value(kNoQubit);
        // The conversion and the connectivity test both go through the namespace, so replacements
        // of either are used.
        nb::object matrix = module_fn("_adjacency_list_to_adjacency_matrix")(chip_topology);
        if (!truth(module_fn("_is_connected_adjacency_matrix")(matrix))) raise_value("chip_topology must be a connected graph.");
        return {matrix, n};
    }
    raise_value("chip_topology must be a numpy.ndarray or a list of lists.");
}

nb::tuple physical_qubit_selection(nb::handle chip_topology, nb::handle logical_qubit_num,
                                   nb::handle starting_physical_qubit_num, nb::handle physical_qubit_fidelity) {
    // All argument type checks run before the chip is read, so a bad argument is reported even
    // when the chip is also invalid.
    require_exact_int(logical_qubit_num, "logical_qubit_num");
    if (!starting_physical_qubit_num.is_none() && !PyLong_CheckExact(starting_physical_qubit_num.ptr()))
        type_fail("starting_physical_qubit_num", "int or None", starting_physical_qubit_num);
    if (!physical_qubit_fidelity.is_none() && !PyList_CheckExact(physical_qubit_fidelity.ptr()))
        type_fail("physical_qubit_fidelity", "list or None", physical_qubit_fidelity);

    auto [matrix, n] = chip_matrix(chip_topology);
    nb::int_ logical = nb::borrow<nb::int_>(logical_qubit_num);
    // Python comparisons are used, so a logical_qubit_num beyond any C integer is refused cleanly.
    // The accepted range is 1 .. n inclusive.
    if (!greater(logical, nb::int_(0))) raise_value("logical_qubit_num must be greater than 0.");
    if (greater(logical, nb::int_(n))) raise_value("chip_qubit_num must be greater than or equal to logical_qubit_num.");

    nb::object result;
    if (physical_qubit_fidelity.is_none()) {
        result = module_fn("_greedy_select_physical_qubits_without_fidelity")(matrix, logical_qubit_num,
                                                                             starting_physical_qubit_num);
    } else {
        static nb::handle print = import_attr("builtins", "print");
        const Py_ssize_t count = PyList_GET_SIZE(physical_qubit_fidelity.ptr());
        // The length line is printed before the length check, so it also appears when the check
        // fails.
        print("len(physical_qubit_fidelity) = " + std::to_string(count) + ", chip_qubit_num = " + std::to_string(n));
        if (count != n) raise_value("physical_qubit_fidelity must have the same length as chip_topology.");
        static nb::handle array = np_attr("array");
        static nb::handle any = np_attr("any");
        // np.array builds the array from the list. The range checks below then run elementwise on
        // it, with both bounds inclusive: 0.0 and 1.0 pass.
        nb::object fid = array(physical_qubit_fidelity);
        auto any_compare = [&](nb::handle rhs, int op) {
            nb::object cmp = nb::steal(PyObject_RichCompare(fid.ptr(), rhs.ptr(), op));
            if (!cmp.is_valid()) throw nb::python_error();
            return truth(any(cmp));
        };
        // NaN is the one value unequal to itself; it lies in no range.
        if (any_compare(nb::float_(0.0), Py_LT) || any_compare(nb::float_(1.0), Py_GT) || any_compare(fid, Py_NE))
            raise_value("physical_qubit_fidelity must be in the range [0, 1].");
        result = module_fn("_greedy_select_physical_qubits_with_fidelity")(matrix, logical_qubit_num, fid);
    }
    // The selector's result must unpack to exactly three items. A replaced selector returning
    // anything else raises here.
    std::vector<nb::object> v = unpack(result, 3);
    return nb::make_tuple(v[0], v[1], v[2]);
}

}  // namespace

NB_MODULE(qubit_region_picker, m) {
    // Kept for module_fn's namespace lookups for the life of the process.
    module_handle = keep_module(m);
    // These names become module attributes. That is how module_fn("random") finds the random
    // module, and it can be replaced there like the functions.
    put_names(m, "np random List Tuple Optional");

    // Every argument accepts None, so the functions' own checks produce the error messages instead
    // of nanobind's conversion errors.
    m.def("physical_qubit_selection", &physical_qubit_selection, nb::arg("chip_topology").none(),
          nb::arg("logical_qubit_num").none(), nb::arg("starting_physical_qubit_num").none() = nb::none(),
          nb::arg("physical_qubit_fidelity").none() = nb::none(),
          nb::sig("def physical_qubit_selection(chip_topology: typing.Union[np.ndarray, typing.List[typing.List[int]]], "
                  "logical_qubit_num: int, starting_physical_qubit_num: typing.Optional[int] = None, "
                  "physical_qubit_fidelity: typing.Optional[typing.List[float]] = None) "
                  "-> typing.Tuple[np.ndarray, typing.List[np.int64], int]"),
          "Choose a connected region of logical_qubit_num physical qubits on the chip.\n\n"
          "chip_topology is a symmetric 0/1 integer adjacency matrix of a connected graph, or a list of\n"
          "edges between qubits numbered 0 .. N-1.  Returns (subgraph, selected physical qubits in ascending\n"
          "order, number of chip edges inside the region).");
    m.def("_greedy_select_physical_qubits_without_fidelity", &select_without_fidelity, nb::arg("chip_topology").none(),
          nb::arg("logical_qubit_num").none(), nb::arg("starting_physical_qubit_num").none(),
          "Grow a region from each starting qubit of maximum degree (a random sample of them when a\n"
          "count is given) and keep the first with the most internal edges.");
    m.def("_greedy_search_without_fidelity", &greedy_search_without_fidelity, nb::arg("connected_dict").none(),
          nb::arg("logical_qubit_num").none(), nb::arg("starting_physical_qubit").none(),
          "Grow one region of logical_qubit_num qubits from the starting qubit; returns (qubits, edges).");
    m.def("_criteria_for_canidate_physical_qubit_without_fidelity", &criteria_for_candidate,
          nb::arg("connected_dict").none(), nb::arg("selected_physical_qubits").none(),
          nb::arg("candidate_physical_qubit").none(),
          "(degree, region neighbours, region qubits sharing a neighbour) of a frontier qubit.");
    m.def("_greedy_select_physical_qubits_with_fidelity", &select_with_fidelity, nb::arg("chip_topology").none(),
          nb::arg("logical_qubit_num").none(), nb::arg("physical_qubit_fidelity").none(),
          "Grow a region from every qubit, fidelity breaking ties after the connectivity criteria and\n"
          "before the degree; keep the one with the most edges, then the highest mean fidelity.");
    // parent and rank are writable from Python. find's recursion is bounded by RecursionGuard in
    // case a hand-set parent list forms a cycle.
    nb::class_<UnionFind>(m, "UnionFind", "Disjoint sets with path compression and union by rank.")
        .def("__init__", &union_find_init, nb::arg("size").none())
        .def_rw("parent", &UnionFind::parent)
        .def_rw("rank", &UnionFind::rank)
        .def("find", &union_find_find, nb::arg("x").none())
        .def("union", &union_find_union, nb::arg("x").none(), nb::arg("y").none());
    m.def("_is_connected_adjacency_matrix", &is_connected, nb::arg("matrix").none(),
          "True when the graph of the matrix's non-zero entries above the diagonal is connected.");
    m.def("_adjacency_list_to_adjacency_matrix", &adjacency_list_to_adjacency_matrix, nb::arg("adjacency_list").none(),
          "The symmetric 0/1 adjacency matrix of an edge list.");

    // Recorded after every def, from the namespace entries as they are now. The released
    // references keep both function objects alive, so the identity checks stay valid.
    own_search = nb::object(m.attr("_greedy_search_without_fidelity")).release();
    own_connected = nb::object(m.attr("_is_connected_adjacency_matrix")).release();
}
