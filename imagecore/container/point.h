#pragma once
// A pixel position: polygon corners, outline points and a layer's drawn corners.
namespace pav {

struct TPxPoint {
  int x = 0, y = 0;
  friend bool operator==(const TPxPoint&, const TPxPoint&) = default;
};

}  // namespace pav
