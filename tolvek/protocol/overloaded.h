#pragma once
// Internal to the protocol kit: a visitor made of lambdas, one per variant case.

namespace tolvek {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace tolvek
