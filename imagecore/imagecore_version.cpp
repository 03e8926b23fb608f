// Keeps the library non-empty before the first module lands.
namespace pav { const char* imagecore_version() { return "8.0"; } }
