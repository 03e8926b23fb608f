#pragma once
// The two extension lists that both the named format sets (format_sets.cpp) and the routing rows
// (route_rows.cpp) are built from. They are literals, not values, because the routing rows join
// them with others into constant lists at compile time; only those two sources include this.
#define PAV_GIS_LIST ";tab;e00;bna;geojson;json;gxt;gmt;gtm;gtz;rec;000;ntf;gpx;kml;gml;kmz;fit;shp;ntf;crd;"
#define PAV_GERBER_LIST                                                                                          \
  ";grb;gbp;gpb;gko;gm2;gbo;gtp;gml;gm1;gbr;gbx;art;sol;stc;sts;plc;pls;drd;top;bot;smt;smb;sst;ssb;tap;gtl;gbl;" \
  "gts;gbs;gto;drl;gm4;xln;pho;spl;"
