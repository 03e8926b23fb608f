// make_cylinder OUT.stp|OUT.igs: a cylinder of radius 10 and height 30, written by the library.
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <IGESControl_Controller.hxx>
#include <IGESControl_Writer.hxx>
#include <STEPControl_Writer.hxx>

#include <string>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string out = argv[1];
  const TopoDS_Shape shape = BRepPrimAPI_MakeCylinder(10.0, 30.0).Shape();
  if (out.size() > 4 && out.substr(out.size() - 4) == ".igs") {
    IGESControl_Controller::Init();
    IGESControl_Writer w("MM", 1);
    w.AddShape(shape);
    w.ComputeModel();
    return w.Write(out.c_str()) ? 0 : 1;
  }
  STEPControl_Writer w;
  if (w.Transfer(shape, STEPControl_AsIs) != IFSelect_RetDone) return 1;
  return w.Write(out.c_str()) == IFSelect_RetDone ? 0 : 1;
}
