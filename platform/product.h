#pragma once
// What the programs say about themselves to the maker's service: one set of names and numbers
// for the runner's issue report and the uninstall feedback.
namespace pav::product {

inline constexpr char kSoftware[] = "pictavopro";
inline constexpr char kVersion[] = "8.0.1";
inline constexpr char kVersionMajor[] = "8";
inline constexpr char kBuild[] = "0.198";
// The product's web domain, as files the engine writes name their maker (Gerber comments, DWF
// manifests). Not a real address.
inline constexpr char kWebDomain[] = "pictavo.example";

}  // namespace pav::product
