// Keeps veldra_core a valid library while its folders are still filling up.
namespace veldra_core_anchor {
int anchor() { return 0; }
}  // namespace veldra_core_anchor
