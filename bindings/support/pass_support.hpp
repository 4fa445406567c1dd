// Shared by the three gate-block reduction passes: exact-type checks, reading
// a circuit once into the finders' flat form, the splice that installs the
// new gate list, and the fan-out of per-block work onto native threads.
#pragma once

#include "circuit_reader.hpp"
#include "common.hpp"

#include "core/gates.hpp"
#include "core/parallel.hpp"
#include "passes/block_finders.hpp"

#include <algorithm>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace velqor::py {

// A finder's blocks as a list of lists of host integers.
inline nb::list block_list(const std::vector<passes::Block>& blocks) {
    nb::list out;
    for (const passes::Block& b : blocks) {
        nb::list one;
        for (int p : b) one.append(nb::int_(p));
        out.append(one);
    }
    return out;
}

// A caller's block list: every block's positions as integers, each block's
// gates by subscription of the circuit, each block's element 0 as given.
struct BlockTasks {
    std::vector<std::vector<nb::object>> gates;
    std::vector<nb::object> first;
};
inline BlockTasks subscribe_blocks(nb::handle circuit, nb::handle blocks) {
    BlockTasks t;
    for (nb::handle b : blocks) {
        std::vector<nb::object> gs;
        for (nb::handle p : b) gs.push_back(circuit[p]);
        t.gates.push_back(std::move(gs));
        t.first.push_back(b[nb::int_(0)]);
    }
    return t;
}

// The replacement table (each block's first position, as the caller's block
// list gives it, to the block's replacement) and the set of its keys.
inline std::pair<nb::dict, nb::object> replacement_table(const std::vector<nb::object>& replacement,
                                                         const std::vector<nb::object>& first) {
    nb::dict table;
    nb::object keys = nb::steal(PySet_New(nullptr));
    for (std::size_t i = 0; i < first.size(); ++i) {
        table[first[i]] = replacement[i];
        if (PySet_Add(keys.ptr(), first[i].ptr()) != 0) throw nb::python_error();
    }
    return {table, keys};
}

// ---- the splice --------------------------------------------------------------------------

// The new gate list: gates outside every block in order, each block's
// replacement (table[first]) where its first position stood, the block's
// other gates dropped; installed with reset_qc.  The circuit is untouched
// until reset_qc.
inline nb::object renew_circuit(nb::handle circuit, nb::handle blocks, nb::handle table, nb::handle firsts) {
    nb::object ignored = nb::steal(PySet_New(nullptr));
    for (nb::handle b : blocks)
        for (nb::handle p : b)
            if (PySet_Add(ignored.ptr(), p.ptr()) != 0) throw nb::python_error();
    nb::list fresh;
    Py_ssize_t i = 0;
    for (nb::handle g : circuit) {
        nb::int_ pos(i++);
        const int in_block = PySet_Contains(ignored.ptr(), pos.ptr());
        if (in_block < 0) throw nb::python_error();
        if (!in_block) {
            fresh.append(g);
            continue;
        }
        const int first = PySequence_Contains(firsts.ptr(), pos.ptr());
        if (first < 0) throw nb::python_error();
        if (first)
            for (nb::handle r : table[pos]) fresh.append(r);
    }
    circuit.attr("reset_qc")(fresh);
    return nb::borrow(circuit);
}

// A pass module's `_renew_circuit`: the splice, under the module's own names
// for the block list, the replacement table and the first-position set (the
// table checked to be a dict when `table_is_dict`).
inline void def_renew_circuit(nb::module_& m, const char* blocks, const char* table, const char* firsts,
                              bool table_is_dict) {
    const std::string sig = std::string("def _renew_circuit(circuit: QuantumCircuit, ") + blocks +
                            ": typing.List[typing.List[int]], " + table + (table_is_dict ? ": dict, " : ", ") +
                            firsts + ": set) -> QuantumCircuit";
    m.def(
        "_renew_circuit",
        [blocks, table, firsts, table_is_dict](nb::handle circuit, nb::handle block_list, nb::handle table_obj,
                                               nb::handle first_set) {
            require_exact_list(block_list, blocks);
            if (table_is_dict) require_exact_dict(table_obj, table);
            require_exact_set(first_set, firsts);
            return renew_circuit(circuit, block_list, table_obj, first_set);
        },
        nb::arg("circuit").none(), nb::arg(blocks).none(), nb::arg(table).none(), nb::arg(firsts).none(),
        nb::sig(sig.c_str()), "输出：重整化后的circuit");
}

// A pass module's pool stage `_parallel_<X>QN_block_reduction` (X: 'D' for
// two-qubit blocks, 'S' for one-qubit ones), its optional basis list named
// `basis`.
template <class Fn>
void def_pool_stage(nb::module_& m, char x, Fn&& fn, const char* basis) {
    const std::string name = std::string("_parallel_") + x + "QN_block_reduction";
    const std::string sig = "def " + name + "(circuit: QuantumCircuit, preprocessed_block_list: "
                            "typing.List[typing.List[int]], " + basis + ": typing.Optional[typing.List[str]] = None) "
                            "-> typing.Tuple[dict, set, int]";
    const std::string doc = std::string("输出：\n1. 重整化后的block\n2. 每个block中的第一个") + (x == 'D' ? "双" : "单") +
                            "比特门在circuit.data中的位置\n3. after_reduction_" + x + "QN_num";
    m.def(name.c_str(), std::forward<Fn>(fn), nb::arg("circuit").none(), nb::arg("preprocessed_block_list").none(),
          nb::arg(basis).none() = nb::none(), nb::sig(sig.c_str()), doc.c_str());
}

// A new list filled item by item, made at its expected length up front.
class ListFiller {
public:
    explicit ListFiller(std::size_t expected) : list_(nb::steal(PyList_New(Py_ssize_t(expected)))), size_(Py_ssize_t(expected)) {
        if (!list_.is_valid()) throw nb::python_error();
    }
    void put(nb::handle item) {
        if (at_ < size_) {
            PyList_SET_ITEM(list_.ptr(), at_++, item.inc_ref().ptr());
            return;
        }
        if (PyList_Append(list_.ptr(), item.ptr()) != 0) throw nb::python_error();
        ++at_;
        ++size_;
    }
    // The list, cut to the items put in.
    nb::object done() {
        if (at_ < size_ && PyList_SetSlice(list_.ptr(), at_, size_, nullptr) != 0) throw nb::python_error();
        size_ = at_;
        return list_;
    }

private:
    nb::object list_;  // items from at_ on are empty until put
    Py_ssize_t size_, at_ = 0;
};

// Raises a RuntimeError unless the circuit's iteration still yields exactly
// the gate objects `read`, in order.  A pass reads the gates, lets other
// threads run while it works (the GIL released, or host code called) and
// then installs a list built from what it read: if the gates changed in the
// meantime, that list would undo or garble the change, so the pass stops
// and leaves the circuit as it is now.
inline void require_gates_unchanged(nb::handle circuit, const std::vector<nb::object>& read) {
    nb::object it = nb::steal(PyObject_GetIter(circuit.ptr()));
    if (!it.is_valid()) throw nb::python_error();
    std::size_t i = 0;
    bool same = true;
    while (PyObject* g = PyIter_Next(it.ptr())) {
        same = i < read.size() && g == read[i].ptr();
        Py_DECREF(g);
        ++i;
        if (!same) break;
    }
    if (PyErr_Occurred()) throw nb::python_error();
    if (!same || i != read.size()) {
        PyErr_SetString(PyExc_RuntimeError,
                        "the circuit's gates changed while this reduction ran (another thread or call changed "
                        "them); nothing was spliced and the circuit is left as that change made it");
        throw nb::python_error();
    }
}

// The splice for blocks that a finder found in this call on the circuit's
// gates `read` (as the finder read them; they must still be the circuit's
// gates): emit(b, fresh) puts the replacement of blocks[b] into the new gate
// list `fresh` (a ListFiller); `added` is the number of gates that all
// replacements hold, if known (only the list's first size).  The new list
// is built from `read`, with no host code run between the check and it.
template <class Emit>
void splice_blocks_with(nb::handle circuit, const std::vector<nb::object>& read,
                        const std::vector<passes::Block>& blocks, std::size_t added, Emit&& emit) {
    require_gates_unchanged(circuit, read);
    const std::size_t gate_count = read.size();
    const passes::SpliceRoles roles = passes::splice_roles(gate_count, blocks);
    ListFiller fresh(gate_count - std::min(roles.dropped, gate_count) + added);
    for (std::size_t i = 0; i < gate_count; ++i) {
        const int r = roles.role[i];
        if (r == passes::kKeepGate) fresh.put(read[i]);
        else if (r >= 0) emit(size_t(r), fresh);
    }
    circuit.attr("reset_qc")(fresh.done());
}

// The splice with replacement[i] holding the gates of blocks[i] (a list or
// any iterable; the others are walked into lists before the check).
inline void splice_blocks(nb::handle circuit, const std::vector<nb::object>& read,
                          const std::vector<passes::Block>& blocks, const std::vector<nb::object>& replacement) {
    std::vector<nb::object> lists(replacement.size());
    std::size_t added = 0;
    for (std::size_t b = 0; b < replacement.size(); ++b) {
        nb::handle rep = replacement[b];
        lists[b] = PyList_CheckExact(rep.ptr()) ? nb::borrow(rep) : nb::steal(PySequence_List(rep.ptr()));
        if (!lists[b].is_valid()) throw nb::python_error();
        added += std::size_t(PyList_GET_SIZE(lists[b].ptr()));
    }
    splice_blocks_with(circuit, read, blocks, added, [&](std::size_t b, ListFiller& fresh) {
        // (host code that the check ran may have changed a list since)
        nb::handle rep = lists[b];
        for (Py_ssize_t k = 0; k < PyList_GET_SIZE(rep.ptr()); ++k) fresh.put(PyList_GET_ITEM(rep.ptr(), k));
    });
}

// New objects made for consecutive tasks, in task order: owned references
// (released with the host lock held) and where each task's objects begin.
class MadeObjects {
public:
    MadeObjects() = default;
    MadeObjects(const MadeObjects&) = delete;
    MadeObjects& operator=(const MadeObjects&) = delete;
    ~MadeObjects() {
        for (PyObject* o : objects_) Py_DECREF(o);
    }
    void reserve(std::size_t tasks) { start_.reserve(tasks + 1); }
    // Starts the next task's objects.
    void next_task() { start_.push_back(objects_.size()); }
    void add(nb::object o) { objects_.push_back(o.release().ptr()); }
    std::size_t tasks() const { return start_.size(); }
    std::size_t size() const { return objects_.size(); }
    // Task i's objects put into `to` (a ListFiller).
    template <class Filler>
    void put_into(std::size_t i, Filler& to) const {
        for (std::size_t k = start_[i]; k < end_of(i); ++k) to.put(objects_[k]);
    }
    nb::object list_of(std::size_t i) const {
        ListFiller out(end_of(i) - start_[i]);
        put_into(i, out);
        return out.done();
    }

private:
    std::size_t end_of(std::size_t i) const { return i + 1 < start_.size() ? start_[i + 1] : objects_.size(); }

    std::vector<PyObject*> objects_;
    std::vector<std::size_t> start_;
};

// ---- fan-out -----------------------------------------------------------------------------------

// Runs prepare(i) for i = 0, 1, ... on the calling thread until one fails;
// returns how many were prepared and the failure, if any.
template <class Prepare>
std::size_t prepare_tasks(std::size_t n, Prepare&& prepare, std::exception_ptr& error) {
    std::size_t ready = 0;
    for (; ready < n; ++ready) {
        try {
            prepare(ready);
        } catch (...) {
            error = std::current_exception();
            break;
        }
    }
    return ready;
}

// Runs prepare(i) for i = 0, 1, ... on the calling thread until one fails,
// then work(i) for the prepared tasks on native threads with the GIL
// released.  The failure of the lowest task is raised: a failed work(i) is
// handed to `raise_failure` (which raises it as the host's exception); a
// failed prepare comes after every work below it.
template <class Prepare, class Work, class RaiseFailure>
void fan_out(std::size_t n, Prepare&& prepare, Work&& work, RaiseFailure&& raise_failure) {
    std::exception_ptr prepare_error;
    const std::size_t ready = prepare_tasks(n, prepare, prepare_error);
    std::exception_ptr work_error;
    if (ready > 0) {
        nb::gil_scoped_release unlocked;
        try {
            parallel_for(ready, work);
        } catch (...) {
            work_error = std::current_exception();
        }
    }
    if (work_error) raise_failure(work_error);
    if (prepare_error) std::rethrow_exception(prepare_error);
}

// fan_out in which each task's work starts as soon as it is prepared, and
// take(i) runs on the calling thread, with the GIL held, for each finished
// task in task order while later tasks still run.  A failure of take is
// raised only when every prepare and work succeeded.
template <class Prepare, class Work, class Take, class RaiseFailure>
void fan_out_taking(std::size_t n, Prepare&& prepare, Work&& work, Take&& take, RaiseFailure&& raise_failure) {
    struct TakeStopped {};
    std::exception_ptr prepare_error, work_error, take_error;
    PyThreadState* saved = PyEval_SaveThread();
    // Runs f with the GIL held.
    auto locked = [&](auto&& f) {
        PyEval_RestoreThread(saved);
        struct Unlock {
            PyThreadState*& s;
            ~Unlock() { s = PyEval_SaveThread(); }
        } unlock{saved};
        f();
    };
    try {
        parallel_for_ordered(
            n,
            [&](std::size_t begin, std::size_t end) {
                std::size_t done = 0;
                locked([&] {
                    done = prepare_tasks(end - begin, [&](std::size_t k) { prepare(begin + k); }, prepare_error);
                });
                return done;
            },
            work,
            [&](std::size_t begin, std::size_t end) {
                locked([&] {
                    try {
                        for (std::size_t i = begin; i < end; ++i) take(i);
                    } catch (...) {
                        take_error = std::current_exception();
                        throw TakeStopped{};
                    }
                });
            });
    } catch (const TakeStopped&) {
    } catch (...) {
        work_error = std::current_exception();
    }
    PyEval_RestoreThread(saved);
    if (work_error) raise_failure(work_error);
    if (prepare_error) std::rethrow_exception(prepare_error);
    if (take_error) std::rethrow_exception(take_error);
}

}  // namespace velqor::py

namespace velqor::py {

// Lines for standard output, gathered and printed in a few calls of print:
// each prints consecutive pieces, up to about the size that the host's text
// streams write without an extra encoded copy.
class OutputText {
public:
    // Lines already written, each ended by a newline (UTF-8).
    void add_lines(std::string&& lines) {
        if (!lines.empty()) pieces_.push_back(std::move(lines));
    }
    void flush() {
        if (pieces_.empty()) return;
        nb::object print = nb::module_::import_("builtins").attr("print");
        std::string chunk;
        auto emit = [&] {
            // print adds the last line's newline itself
            nb::object s = nb::steal(PyUnicode_DecodeUTF8(chunk.data(), Py_ssize_t(chunk.size() - 1), "strict"));
            if (!s.is_valid()) throw nb::python_error();
            print(s);
            chunk.clear();
        };
        for (const std::string& p : pieces_) {
            if (!chunk.empty() && chunk.size() + p.size() > kChunk) emit();
            chunk += p;
        }
        emit();
        pieces_.clear();
    }

private:
    static constexpr std::size_t kChunk = 32768;
    std::vector<std::string> pieces_;
};

}  // namespace velqor::py

namespace velqor::py {

// The 2x2 matrix of a one-qubit gate: the kit's own gates from their kind
// and angle, any other through its `params`.  Returns whether the matrix is
// complex (the kit's matrices all are).
inline bool gate_matrix2(nb::handle gate, Mat2& G) {
    GateOp op;
    if (native_gate(gate, op, [](nb::handle g) { return get_attr(g, VELQOR_NAME(theta)); }) && !is_two_qubit(op.op)) {
        G = one_qubit_matrix(op);
        return true;
    }
    return params_matrix2(MatrixArg(gate.attr("params"), "params"), G);
}

}  // namespace velqor::py
