// Fast reads of one attribute on many instances of the same classes.  How
// an attribute reads is worked out once per class from the class itself:
// a class value that every instance shares (the instances have no dict of
// their own and the value is no descriptor), an object slot at a fixed
// offset, or anything else (read through the host's own attribute lookup).
// A plan holds while its class is unchanged (the class's version tag).
#pragma once

#include <nanobind/nanobind.h>
#include <structmember.h>

#include <utility>
#include <vector>

namespace velqor::py {

namespace nb = nanobind;

// The offset of the object slot that member descriptor `descr` reads (a
// plain slot holding any object, writable when asked), or -1.
inline Py_ssize_t object_slot_offset(PyObject* descr, bool writable = false) {
    if (Py_TYPE(descr) != &PyMemberDescr_Type) return -1;
    const PyMemberDef* m = reinterpret_cast<PyMemberDescrObject*>(descr)->d_member;
    if (m->type != T_OBJECT_EX || (writable && (m->flags & READONLY))) return -1;
    return m->offset;
}

class AttrPlans {
public:
    explicit AttrPlans(nb::handle name) : name_(name) {}

    // obj.<name>, as the host reads it.
    nb::object get(nb::handle obj) {
        const Plan& p = plan(Py_TYPE(obj.ptr()));
        if (p.kind == Kind::Shared) return nb::borrow(p.shared);
        if (p.kind == Kind::Slot) {
            PyObject* v = *reinterpret_cast<PyObject**>(reinterpret_cast<char*>(obj.ptr()) + p.offset);
            if (v) return nb::borrow(v);  // an empty slot raises through the host
        }
        PyObject* r = PyObject_GetAttr(obj.ptr(), name_.ptr());
        if (!r) throw nb::python_error();
        return nb::steal(r);
    }

    // The value every instance of obj's class shares, or null.
    PyObject* shared(nb::handle obj) {
        const Plan& p = plan(Py_TYPE(obj.ptr()));
        return p.kind == Kind::Shared ? p.shared.ptr() : nullptr;
    }

private:
    enum class Kind : unsigned char { Host, Shared, Slot };
    struct Plan {
        PyTypeObject* type = nullptr;
        unsigned int tag = 0;
        Kind kind = Kind::Host;
        nb::object shared;
        Py_ssize_t offset = 0;
    };

    static bool valid(const Plan& p) {
        return (p.type->tp_flags & Py_TPFLAGS_VALID_VERSION_TAG) && p.type->tp_version_tag == p.tag;
    }

    const Plan& plan(PyTypeObject* t) {
        if (last_ < plans_.size() && plans_[last_].type == t && valid(plans_[last_])) return plans_[last_];
        for (std::size_t i = 0; i < plans_.size(); ++i) {
            if (plans_[i].type != t) continue;
            if (!valid(plans_[i])) plans_[i] = make(t);
            last_ = i;
            return plans_[i];
        }
        plans_.push_back(make(t));
        last_ = plans_.size() - 1;
        return plans_.back();
    }

    Plan make(PyTypeObject* t) const {
        Plan p;
        p.type = t;
        // The lookup gives the class a version tag if it can have one.
        PyObject* found = _PyType_Lookup(t, name_.ptr());
        p.tag = t->tp_version_tag;
        if (!(t->tp_flags & Py_TPFLAGS_VALID_VERSION_TAG) || t->tp_getattro != PyObject_GenericGetAttr || !found)
            return p;
        PyTypeObject* ft = Py_TYPE(found);
        if (ft == &PyMemberDescr_Type) {
            const Py_ssize_t offset = object_slot_offset(found);
            if (offset >= 0 && PyType_IsSubtype(t, PyDescr_TYPE(found))) {
                p.kind = Kind::Slot;
                p.offset = offset;
            }
            return p;
        }
        bool own_dict = t->tp_dictoffset != 0;
#ifdef Py_TPFLAGS_MANAGED_DICT
        own_dict = own_dict || (t->tp_flags & Py_TPFLAGS_MANAGED_DICT);
#endif
        if (!own_dict && !ft->tp_descr_get && !ft->tp_descr_set) {
            p.kind = Kind::Shared;
            p.shared = nb::borrow(found);
        }
        return p;
    }

    nb::handle name_;
    std::vector<Plan> plans_;
    std::size_t last_ = 0;
};

}  // namespace velqor::py
