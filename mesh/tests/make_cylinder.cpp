// make_cylinder OUT.stp|OUT.igs [boxes]: a cylinder of radius 10 and height 30, or an assembly
// of three boxes (10 x 20 x 30 at the origin, 5 x 5 x 5 at x 50, 40 x 10 x 2 at x 100), written
// by the library.
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRep_Builder.hxx>
#include <IGESControl_Controller.hxx>
#include <IGESControl_Writer.hxx>
#include <STEPControl_Writer.hxx>
#include <TopoDS_Compound.hxx>

#include <string>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string out = argv[1];
  TopoDS_Shape shape;
  if (argc > 2 && std::string(argv[2]) == "boxes") {
    BRep_Builder b;
    TopoDS_Compound c;
    b.MakeCompound(c);
    b.Add(c, BRepPrimAPI_MakeBox(10.0, 20.0, 30.0).Shape());
    b.Add(c, BRepPrimAPI_MakeBox(gp_Pnt(50, 0, 0), 5.0, 5.0, 5.0).Shape());
    b.Add(c, BRepPrimAPI_MakeBox(gp_Pnt(100, 0, 0), 40.0, 10.0, 2.0).Shape());
    shape = c;
  } else {
    shape = BRepPrimAPI_MakeCylinder(10.0, 30.0).Shape();
  }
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
