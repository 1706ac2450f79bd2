#pragma once
// Owners of the Firebird client's objects, so that each one is let go of on
// every way out, an exception's too, and by its owner alone. Internal to the
// database layer; the types may stay forward-declared where an owner is only
// declared.
#include <memory>

namespace fbapi {

// Reference-counted interfaces (attachment, service, transaction, statement,
// cursor, blob, metadata and its builder) are released. A last release of
// one still live ends it the way the client cleans up: a transaction rolls
// back, a cursor closes, an attachment detaches.
struct ReleaseInterface {
    template <class T> void operator()(T* p) const { p->release(); }
};
template <class T> using Held = std::unique_ptr<T, ReleaseInterface>;

// Parameter block builders are disposed.
struct DisposeInterface {
    template <class T> void operator()(T* p) const { p->dispose(); }
};
template <class T> using Disposable = std::unique_ptr<T, DisposeInterface>;

// After a call that ends the object itself when it succeeds (commit,
// rollback, close, detach, dropDatabase): the object is gone, so its owner
// lets go of the pointer without a release. When such a call throws, the
// object is still there and its owner releases it as usual.
template <class T> void ended(Held<T>& held) noexcept { static_cast<void>(held.release()); }

// A reference of the caller's own to an object that another owner holds too.
template <class T> Held<T> sharedHold(T* p)
{
    p->addRef();
    return Held<T>(p);
}

} // namespace fbapi
