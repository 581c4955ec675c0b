#pragma once
// FnRef<R(A...)>: a non-owning reference to a callable (lambda, function object, function).
// The referenced callable must outlive the FnRef; pass lambdas straight into the call that
// takes the FnRef. Two words, no allocation.
#include <memory>
#include <type_traits>
#include <utility>

namespace ruv::sim {

template <class Signature>
class FnRef;

template <class R, class... A>
class FnRef<R(A...)> {
 public:
  template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, FnRef> && !std::is_function_v<std::remove_reference_t<F>> &&
             std::is_invocable_r_v<R, F&, A...>)
  FnRef(F&& f)  // NOLINT: implicit by design
      : call_([](Target t, A... args) -> R {
          return (*static_cast<std::remove_reference_t<F>*>(t.object))(std::forward<A>(args)...);
        }) {
    target_.object = const_cast<void*>(static_cast<const void*>(std::addressof(f)));
  }

  FnRef(R (*fn)(A...))  // NOLINT: implicit by design
      : call_([](Target t, A... args) -> R { return t.function(std::forward<A>(args)...); }) {
    target_.function = fn;
  }

  R operator()(A... args) const { return call_(target_, std::forward<A>(args)...); }

 private:
  union Target {
    void* object;
    R (*function)(A...);
  };
  Target target_{};
  R (*call_)(Target, A...);
};

}  // namespace ruv::sim
