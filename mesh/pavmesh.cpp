// pavmesh IN.stp OUT.stl TOLERANCE   tessellates a STEP model (relative deflection) into STL
// pavmesh IN.igs OUT.stp             converts an IGES model to STEP
// Exit code 0 with the output written, 1 on any failure (no output left), 2 on bad arguments.
#include <BRepMesh_IncrementalMesh.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <IGESControl_Reader.hxx>
#include <STEPControl_Reader.hxx>
#include <STEPControl_Writer.hxx>
#include <Standard_Failure.hxx>
#include <StlAPI_Writer.hxx>
#include <TopoDS_Shape.hxx>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

std::string lower_ext(const std::string& path) {
  std::string e = std::filesystem::path(path).extension().string();
  for (char& c : e)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return e;
}

bool step_to_stl(const std::string& in, const std::string& out, double tolerance) {
  STEPControl_Reader reader;
  if (reader.ReadFile(in.c_str()) != IFSelect_RetDone) return false;
  if (reader.TransferRoots() <= 0) return false;
  const TopoDS_Shape shape = reader.OneShape();
  if (shape.IsNull()) return false;
  BRepMesh_IncrementalMesh mesh(shape, tolerance, Standard_True, 0.5, Standard_False);
  if (!mesh.IsDone()) return false;
  StlAPI_Writer writer;
  writer.ASCIIMode() = Standard_False;
  return writer.Write(shape, out.c_str());
}

bool iges_to_step(const std::string& in, const std::string& out) {
  IGESControl_Reader reader;
  if (reader.ReadFile(in.c_str()) != IFSelect_RetDone) return false;
  if (reader.TransferRoots() <= 0) return false;
  const TopoDS_Shape shape = reader.OneShape();
  if (shape.IsNull()) return false;
  STEPControl_Writer writer;
  if (writer.Transfer(shape, STEPControl_AsIs) != IFSelect_RetDone) return false;
  return writer.Write(out.c_str()) == IFSelect_RetDone;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: pavmesh IN.stp OUT.stl TOLERANCE | pavmesh IN.igs OUT.stp\n");
    return 2;
  }
  const std::string in = argv[1], out = argv[2];
  const std::string e = lower_ext(in);
  bool ok = false;
  try {
    if (e == ".stp" || e == ".step") {
      char* end = nullptr;
      const double tol = argc > 3 ? std::strtod(argv[3], &end) : 0.01;
      if (!(tol > 0 && tol <= 1)) {
        std::fprintf(stderr, "pavmesh: the tolerance must lie in (0, 1]\n");
        return 2;
      }
      ok = step_to_stl(in, out, tol);
    } else if (e == ".igs" || e == ".iges") {
      ok = iges_to_step(in, out);
    } else {
      std::fprintf(stderr, "pavmesh: %s is neither STEP nor IGES\n", in.c_str());
      return 2;
    }
  } catch (const Standard_Failure& f) {
    std::fprintf(stderr, "pavmesh: %s\n", f.GetMessageString());
    ok = false;
  } catch (...) {
    ok = false;
  }
  if (!ok) {
    std::error_code ec;
    std::filesystem::remove(out, ec);
    std::fprintf(stderr, "pavmesh: %s could not be converted\n", in.c_str());
    return 1;
  }
  return 0;
}
