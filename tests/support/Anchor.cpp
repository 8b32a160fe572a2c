// Keeps the test-support library non-empty before any shared helper exists.
namespace quarry::testing {
int supportAnchor = 0;
}
