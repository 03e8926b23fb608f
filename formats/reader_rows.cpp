/*
 * Supplies the ordered table that pairs source extensions with the readers to try; it runs no
 * reader itself. Each row joins a number, a semicolon-delimited extension list, a TChainRule
 * condition, a TChainCall way of calling, a reader name and a final number. Position is priority:
 * an extension may stand in several rows, and the later ones serve when an earlier reader fails or
 * its condition does not hold. The camera and video lists come from the catalogue, so a change to
 * those families there also changes this table; the remaining lists are written out here.
 */
#include "formats/reader_rows.h"

#include <string>

#include "formats/format_catalog.h"

namespace pav::formats {

using R = TChainRule;
using C = TChainCall;

// The table is built on the first call, not at program start, so the catalogue is asked for its
// families only when the chain is first needed. C++ makes the initialisation of local statics
// thread-safe, and later calls return the same vector. The camera list relies on family_list
// ending its text with a semicolon: appending "tif;" to ";orf;nrw;" gives ";orf;nrw;tif;", with
// "tif" properly delimited. Only "tif" is added, so "tiff" is not taken by the camera row through
// this suffix and has its own place in row 60.
const std::vector<TReaderRow>& reader_chain() {
  // The lists stand as users' files expect them, duplicates and all: a later row never sees an
  // extension an earlier reader took, unless that reader failed.
  // The camera reader takes the catalogue's camera formats (CR3 and KDC have readers of their
  // own further on) and TIFF.
  static const std::string camera_raw = family_list(TFamily::CameraRaw, "cr3;kdc") + "tif;";
  // Holds the whole video family, with no exceptions, for row 106. Like camera_raw it has to be
  // static and be declared before the rows, which take its c_str(): an ordinary local string would
  // be gone after the first call, and a pointer kept from it would dangle. A video extension added
  // to the catalogue reaches the chain without an edit here, but only at row 106, so if an earlier
  // list also names it, that row's reader comes first.
  static const std::string videos = family_list(TFamily::Video);
  // Moving a row changes which reader wins. For "fit" the order is my_fits_read in row 20, one of
  // the two readers of row 21 by the FIT option, f300_plus in row 26, vec_read in row 54 and
  // fits_read in row 85. Rows 21 and 53 repeat a list under opposite rules, so edit both copies
  // together. Row 54 spells out the GIS and Gerber extensions, so a change to the macros in
  // list_literals.h does not reach it. Adjacent literals are joined without a separator: each
  // piece must end with a semicolon, or "md3" and "md5anim" would merge into one entry.
  static const std::vector<TReaderRow> rows = {
      {1, ";cpc;", R::Always, C::Once, "cpc_read", 0},
      {2, ";hpi;", R::Always, C::Once, "hpi_read", 0},
      {3, ";flif;", R::Always, C::Once, "flif_read", 0},
      {4, ";kap;", R::Always, C::Once, "kap_read", 0},
      {5, ";pnm;dib;jpf;j2c;j2k;jpc;jp2;", R::Always, C::Once, "jp2000_read", 0},
      {6, ";png;apng;webp;webpll;", R::Always, C::Once, "apng_read", 0},
      {7, ";cine;", R::Always, C::Once, "cine_read", 0},
      {8, camera_raw.c_str(), R::Always, C::RawClearsSimple, "raw_read", 0},
      {9, ";exr;hdr;", R::Always, C::Once, "f300_plus", 0},
      {10, ";jxr;", R::Always, C::Once, "exr_read", 0},
      {11, ";001;", R::Sms001, C::Once, "new_001_read", 0},
      {12, ";001;", R::Always, C::Once, "adobe_read", 100},
      {13, ";bif;", R::Always, C::Once, "bif_read", 0},
      {14, ";mix;fpx;", R::LargerThan1MiB, C::Once, "f300_plus", 0},
      {15, ";mix;fpx;", R::Always, C::Once, "mix_fpx", 0},
      {16, ";dds;", R::Always, C::Once, "dds_read", 0},
      {17, ";xif;", R::Always, C::Once, "xif_read", 0},
      {18, ";pzp;", R::Always, C::Once, "pzp_read", 0},
      {19, ";spp;", R::Always, C::Once, "spp_read", 0},
      {20, ";xisf;fits;fit;fts;", R::Always, C::Once, "my_fits_read", 0},
      {21, ";xisf;fits;fit;fts;cpa;", R::FitOption1, C::Once, "fits_read", 0},
      {21, ";xisf;fits;fit;fts;cpa;", R::FitOptionOther, C::Once, "new_fits_read", 0},
      {22, ";vtf;", R::Always, C::Once, "vtf_read", 0},
      {23, ";php;", R::Always, C::Once, "new_php_read", 0},
      {24,
       ";img;rle;ima;arf;g4;ace;acorn;php;ocp;nav;pix;als;alias;bm;2d;ami;iff;blk;info;cpc;atk;hdru;art;art;a64;aip;"
       "arn;sim;afx;img;gm;gm2;gm4;epa;ssp;b3d;bfl;bfli;sir;bfx;pic;pi;bob;til;brk;301;brt;cal;cals;gp4;cg4;",
       R::Always, C::Once, "f300_plus", 0},
      {25,
       ";cdu;cmu;cp8;cpi;crg;can;big;cam;cmt;clo;rix;scx;ce;ce1;ce2;idc;pat;bmf;cpt;ncd;nct;dbw;map;fpg;dis;dpx;sd0;"
       "sd1;sd2;img;pi;pc;lbm;tdim;graf;img;cmp;doo;dd;jj;cut;drz;pix;ecc;c4;ei;eidi;$s;$c;!c;scr;sna;",
       R::Always, C::Once, "f300_plus", 0},
      {26,
       ";esm;tdi;iff;fit;g3;fax;map;fpg;fi;fits;fts;fit;fbm;cbm;geo;sul;xcf;gbr;pat;4bt;clp;hf;gro;grb;hru;zbr;mdl;"
       "jtf;hpi;m8;hed;hir;lif;kps;pse;im5;imt;ica;iss;icb;mif;miff;ish;ish;ism;rlc2;b&w;b_w;g3n;img;iim;",
       R::Always, C::Once, "f300_plus", 0},
      {27,
       ";iph;ipt;itg;cit;rle;ct;iimg;jif;vi;btn;vif;viff;xv;skn;cel;koa;gg;cin;dpx;pcc;dcx;kfx;kqp;lvp;lda;lwi;lff;"
       "cel;pzp;mgr;mtv;mac;mpnt;pic;pict;pct;fre;pd;mrf;411;pdx;bld;frm;pbt;mil;msp;img;ipg;pdb;pdb;sc2;mng;ncr;",
       R::Always, C::Once, "f300_plus", 0},
      {28,
       ";pct;ntf;nitf;neo;nmp;stw;nlm;nol;oaz;bga;oil;abs;bga;pix;pic;clp;b16;pm;pcl;pmg;jbf;pfr;psp;msk;pat;tub;tex;"
       "pdb;pxa;pxs;art;pdb;fsy;psf;cat;apx;p64;prc;pic;pxr;picio;pixar;ib7;i17;i18;if9;pxa;pxb;pds;img;pspimage;",
       R::Always, C::Once, "f300_plus", 0},
      {29,
       ";2bp;prf;pbm;rpbm;dcx;pgf;pgc;cvp;bum;pps;ppt;bs;pg;gb;pri;pic;mbm;ppp;pzl;q0;qdv;qrt;wal;vpb;qtif;qti;icn;"
       "rad;img;pic;rp;rgh;pic;rsb;j6i;001;pig;rpm;st4;stx;st4;st5;st6;st7;st8;dat;sar;sci;sct;sc;sfw;pwp;sj1;img;",
       R::Always, C::Once, "f300_plus", 0},
      {30,
       ";rgb;bw;iris;sgi;skn;hrz;pan;pic;si;sir;pmp;tim;spu;spc;sps;ssi;pic;pac;seq;sdg;img;x;avs;mbfs;mbfavs;jps;"
       "ras;rast;sun;sr;scr;rs;iff;vff;suniff;taac;synu;syn;tg4;73i;82i;83i;85i;86i;89i;92i;hr;pdb;tnl;tny;tn1;tn2;"
       "tn3;",
       R::Always, C::Once, "f300_plus", 0},
      {31,
       ";gaf;pst;upi;pe4;fac;face;rle;vit;wrl;vif;vic;vicar;img;vid;vda;vst;img;pix;vob;rla;rlb;fxm;fxs;fxo;ani;clp;"
       "xwd;x11;xbm;bm;xpm;pm;p7;xar;xif;xim;smp;yuv;qtl;uyvy;yuv;qtl;mim;wbc;wbp;wbz;wb1;wb0;jpm;",
       R::Always, C::Once, "f300_plus", 0},
      {32,
       ";adt;bmg;ibg;bmx;bpr;bsg;cip;cpa;crd;dds;dol;dsi;dta;efx;ef3;f96;fcx;fmf;fp2;fun;fpr;fpt;ftf;fx3;g16;gig;gih;"
       "gmf;gun;ifl;icl;icns;imi;jig;jig;kap;mh;mic;mph;npm;nsr;ph;bn;gro2;gro4;pax;pcp;psa;psb;",
       R::Always, C::Once, "f300_plus", 0},
      {33,
       ";pspbrush;pspframe;pspmask;sst;syj;tm2;tjp;trp;tsk;uni;v;vfx;wfx;wzl;kdc;pcd;fxr;fxd;gp4;ico;jpx;exr;jbg;nrw;"
       "mpo;vtf;",
       R::Always, C::Once, "f300_plus", 0},
      {34, ";imi;", R::Always, C::Once, "imi_read", 0},
      {35, ";psp;", R::Always, C::Once, "psp_read", 0},
      {36, ";wbc;wbp;wbz;wb1;wb0;", R::Always, C::Once, "webshots", 0},
      {37, ";mic;", R::Always, C::Once, "new_mic_read", 0},
      {38, ";cal;", R::Always, C::Once, "new_cal_read", 0},
      {39, ";cal;", R::Always, C::Once, "vec_read", 0},
      {40, ";cbm;", R::Always, C::Once, "cbm_read", 0},
      {41, ";xps;oxps;", R::Always, C::Once, "vec_read", 0},
      {42, ";xml;", R::Always, C::Once, "vec_read", 0},
      {43, ";frep;", R::Always, C::Once, "vec_read", 0},
      {44, ";sid;", R::Always, C::LevelsSid, "sid_read", 0},
      {45, ";zip;7z;gz;arj;rar;tar;cbr;cbz;", R::Always, C::Once, "zip_read", 0},
      {46, ";nva;ai;pdf;pdp;", R::Always, C::PdfFamily, "adobe_read", 0},
      {47, ";eps;ps;epi;ofx;", R::Always, C::Once, "vec_read", 0},
      {48, ";wpg;", R::Always, C::Once, "im_read", 0},
      {49, ";svg;svgz;", R::SvgNotImproved, C::Once, "svg_read", 0},
      {50, ";scn;", R::Always, C::Once, "scn_bio_read", 0},
      {51, ";prj;", R::Always, C::Once, "new_prj_read", 0},
      {52, ";ifczip;", R::Always, C::Once, "ifczip_read", 0},
      {53,
       ";3d;3ds;ac;ac3d;acc;ase;ask;b3d;blend;bvh;cob;cms;dae;enff;fbx;hmp;ifc;ifczip;irr;irrmesh;lwo;lws;lxo;md2;md3;"
       "md5anim;md5camera;md5mesh;mdc;mdl;mesh;mot;ms3d;ndo;nff;obj;off;pk3;ply;prj;q3o;q3s;scn;smd;stl;"
       "ter;uc;vta;x;xgl;zgl;3mf;amj;ogex;pmx;sib;stp;step;x3d;glb;gltf;zae;igs;iges;skp;skb;",
       R::Stp2d, C::Once, "stp_2d_read", 0},
      {53,
       ";3d;3ds;ac;ac3d;acc;ase;ask;b3d;blend;bvh;cob;cms;dae;enff;fbx;hmp;ifc;ifczip;irr;irrmesh;lwo;lws;lxo;md2;md3;"
       "md5anim;md5camera;md5mesh;mdc;mdl;mesh;mot;ms3d;ndo;nff;obj;off;pk3;ply;prj;q3o;q3s;scn;smd;stl;"
       "ter;uc;vta;x;xgl;zgl;3mf;amj;ogex;pmx;sib;stp;step;x3d;glb;gltf;zae;igs;iges;skp;skb;",
       R::NotStp2d, C::Once, "stl_read", 0},
      {53, ";skp;skb;", R::SketchUp, C::Once, "sketchup_3d_read", 0},
      {54,
       ";tab;e00;bna;geojson;json;gxt;gmt;gtm;gtz;rec;000;ntf;gpx;kml;gml;kmz;fit;shp;ntf;crd;;grb;gbp;gpb;gko;gm2;"
       "gbo;gtp;gml;gm1;gbr;gbx;art;sol;stc;sts;plc;pls;drd;top;bot;smt;smb;sst;ssb;tap;gtl;gbl;gts;gbs;gto;drl;gm4;"
       "xln;pho;spl;;pages;tab;dwfx;emf;wmf;svg;svgz;cdr;vsd;vss;vdx;vsdm;vsdx;e00;wmz;cgm;dgn;drw;dxf;dwg;dwf;shp;"
       "gbr;gbs;pct;mif;nap;plt;pcl;wpg;hpg;hpgl;hp2;pxl;prn;",
       R::Always, C::Once, "vec_read", 0},
      {55, ";bpg;", R::Always, C::Once, "bpg_read", 0},
      {56, ";xfig;sk;sk1;aff;cmx;", R::Always, C::Once, "uniconvertor_read", 0},
      {57, ";doc;docx;rtf;odt;ods;odp;odg;", R::Always, C::Once, "vec_read", 0},
      {58, ";swf;", R::Always, C::SwfSetting, "swf_read", 0},
      {58, ";swf;", R::Always, C::Once, "swf_read", 1},
      {58, ";swf;", R::Always, C::Once, "png_swf_extract_from_zip", 0},
      {59, ";djvu;", R::Always, C::Once, "djvu_read", 0},
      {60, ";tif;tiff;", R::Always, C::Once, "tif_read", 0},
      {61, ";pdn;", R::Always, C::Once, "pdn_read", 0},
      {62, ";ora;kra;", R::Always, C::Once, "ora_read", 0},
      {63, ";car;", R::Always, C::Once, "car_read", 0},
      {64, ";psd;", R::PsdLayers, C::Once, "psd_read", 0},
      {65, ";orb;", R::Always, C::Once, "orb_read", 0},
      {66, ";raw;", R::Always, C::Once, "bmp_raw_with_header_read", 0},
      {67, ";raw;", R::Always, C::Once, "bmp_raw_without_header_read", 0},
      {68, ";ioca;prn;prt;cmp;abc;abic;ica;afp;awd;cmw;ecw;flc;hdp;jbg;ptk;sff;ptoca;im1;fli;wdp;jbig;", R::Always,
       C::Once, "cmp_read", 0},
      {69, ";sff;", R::Always, C::Once, "sff_read", 0},
      {70, ";pdd;", R::Always, C::Once, "pdd_read", 0},
      {71, ";mag;", R::Always, C::Once, "mag_read", 0},
      {72, ";mag;", R::Always, C::Once, "zip_read", 0},
      {73, ";dcm;dic;dicom;", R::Always, C::Once, "dcm_read", 0},
      {74, ";dcm;dic;dicom;", R::Always, C::Once, "f300_plus", 0},
      {75, ";cal;", R::Always, C::Once, "adobe_read", 100},
      {76, ";psf;", R::Always, C::Once, "psf_read", 0},
      {77, ";scn;", R::Always, C::LevelsScn, "scn_read", 0},
      {78, ";svs;", R::Always, C::LevelsSvs, "svs_read", 0},
      {79, ";eip;", R::Always, C::Once, "new_eip_read", 0},
      {80, ";rgb;", R::Always, C::Once, "rgb_read", 0},
      {81, ";ntf;nitf;", R::Always, C::Once, "ntf_read", 0},
      // The DST reader measures the design's extent, then draws it shifted into view.
      {82, ";dst;", R::Always, C::Once, "dst_read_new", 0},
      {83, ";txt;prt;001;rpt;ris;wpd;eml;", R::Always, C::Once, "vec_read", 0},
      {84, ";mix;", R::Always, C::Once, "mix_read", 0},
      {85, ";fits;fit;", R::Always, C::Once, "fits_read", 0},
      {86, ";imd;", R::Always, C::Once, "imd_read", 0},
      {87, ";heic;heif;hif;", R::Always, C::Once, "heic_read", 0},
      {88, ";cr3;", R::Always, C::Once, "cr3_read", 0},
      {89, ";cr3;", R::Always, C::RawClearsSimple, "raw_read", 0},
      {90, ";pat;", R::Always, C::Once, "new_ppp_read", 0},
      {91, ";pat;", R::Always, C::Once, "pat_read", 0},
      {92, ";v3m;", R::Always, C::Once, "v3m_read", 0},
      {93, ";upi;", R::Always, C::Once, "new_upi_read", 0},
      {94, ";avif;", R::Always, C::Once, "avif_read", 0},
      {95, ";dat;", R::Always, C::Once, "dat_mpeg_read", 0},
      {96, ";dat;", R::Always, C::Once, "new_dat_read", 0},
      {98, ";jxl;", R::Always, C::Once, "jxl_read", 0},
      {99, ";sspl;", R::Always, C::Once, "spl_read", 0},
      {100, ";avif;", R::Always, C::Once, "im_read", 0},
      {101, ";jbig2;", R::Always, C::Once, "jbig2_read", 0},
      {102, ";pen;", R::Always, C::Once, "pentax_read", 0},
      {103, ";svga;", R::Always, C::Once, "svga_read", 0},
      {104, ";db;scr;", R::Always, C::Once, "thumb_db_read", 0},
      {105, ";htm;html;mhtml;", R::Always, C::Once, "html_read", 0},
      {106, videos.c_str(), R::Always, C::Once, "video_read", 0},
      {107, ";dat;", R::Exactly153600, C::Once, "dat_raw_read", 0},
      {108, ";vsi;", R::Always, C::Once, "vsi_read", 0},
  };
  // Callers share this one constant vector, so references to its rows stay valid until static
  // destruction at exit. A row's number is not its index: 21 occurs twice, 53 and 58 three times
  // each, and 97 is not used. Number 98, for example, stands at index 101, and the table has 112
  // rows for a highest number of 108. Find a row by comparing its number, and expect more than one
  // match. The final number is nonzero in just three rows: 100 for adobe_read in rows 12 and 75,
  // and 1 for the second swf_read row of 58.
  return rows;
}

}  // namespace pav::formats
