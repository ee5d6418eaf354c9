// The rows a batch kernel's vector test leaves, packed into whole vectors
// for the next test, compiled once per Highway target.

// Per-target include guard, as Highway's skeleton has it.
#if defined(RODTHERM_MODEL_LEFTOVERS_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef RODTHERM_MODEL_LEFTOVERS_INL_H_
#undef RODTHERM_MODEL_LEFTOVERS_INL_H_
#else
#define RODTHERM_MODEL_LEFTOVERS_INL_H_
#endif

#include <hwy/highway.h>

#include <cstddef>

HWY_BEFORE_NAMESPACE();
namespace Rodtherm::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Rows kept here until they fill a vector for Test, a stateless callable
// (d, q, R, Ts, r, certified) -> x; the lanes it leaves go on to next, the
// Leftovers of the test after it or a ScalarRows. The inputs are kept here
// before out, which may be one of them, is written; r is 0 for the centre.
// Out is where row i's result goes, out[i]: doubles, or places a step apart.
template<class D, class Test, class Next, class Out = double *> class Leftovers
{
public:
    Leftovers(Out out_, Next &next_)
        : out(out_)
        , next(next_)
    { }

    void add(std::size_t i, double q_, double R_, double Ts_, double r_)
    {
        index[count] = i;
        q[count] = q_;
        R[count] = R_;
        Ts[count] = Ts_;
        r[count] = r_;
        if (++count == hn::Lanes(D()))
            solve(count);
    }

    // The rows still kept, through one padded vector, then the next's.
    void finish()
    {
        if (count != 0) {
            const std::size_t kept = count;
            for (std::size_t j = kept; j < hn::Lanes(D()); ++j) {
                q[j] = q[0];
                R[j] = R[0];
                Ts[j] = Ts[0];
                r[j] = r[0];
            }
            solve(kept);
        }
        next.finish();
    }

    // The rows Test certified.
    std::size_t certified() const { return done; }

private:
    void solve(std::size_t rows)
    {
        const D d;
        hn::Mask<D> passed;
        const hn::Vec<D> x = Test()(d, hn::Load(d, q), hn::Load(d, R), hn::Load(d, Ts), hn::Load(d, r), passed);
        alignas(64) double xs[kMaxLanes], flags[kMaxLanes];
        hn::Store(x, d, xs);
        hn::Store(hn::IfThenElseZero(passed, hn::Set(d, 1.0)), d, flags);
        for (std::size_t j = 0; j < rows; ++j) {
            if (flags[j] == 1.0) {
                out[index[j]] = xs[j];
                ++done;
            } else {
                next.add(index[j], q[j], R[j], Ts[j], r[j]);
            }
        }
        count = 0;
    }

    static constexpr std::size_t kMaxLanes = HWY_MAX_BYTES / sizeof(double);
    Out out;
    Next &next;
    std::size_t count = 0;
    std::size_t done = 0;
    std::size_t index[kMaxLanes];
    alignas(64) double q[kMaxLanes], R[kMaxLanes], Ts[kMaxLanes], r[kMaxLanes];
};

// The rows no vector test certified, by the scalar function: Function is a
// stateless callable (q, R, Ts, r) -> the result.
template<class Function, class Out = double *> struct ScalarRows {
    Out out;

    void add(std::size_t i, double q, double R, double Ts, double r) { out[i] = Function()(q, R, Ts, r); }
    void finish() { }
};

} // namespace Rodtherm::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif
