#!/usr/bin/env bash
# GIS batch benchmark: 200 small GeoJSON files to shapefiles. pavengine8 (one job, a worker per core,
# GDAL in forked copies of the engine) beside one ogr2ogr run per file with the same
# parallelism. Prints files per second of both and their ratio.
# Usage: bench/gis_routes.sh [build-dir]   (default: build)
set -euo pipefail
. "$(dirname "$0")/common.sh"
bench_help "$@"
BUILD=${1:-build}
ENGINE=$(bench_program "$BUILD" bin/pavengine8)
bench_tools ogr2ogr
JOBS=8
N=200
bench_workdir gis
mkdir -p "$WORK/eng" "$WORK/ogr"

for i in $(seq 1 "$N"); do
  printf '{"type":"FeatureCollection","features":[{"type":"Feature","properties":{"name":"s%d","n":%d},"geometry":{"type":"Point","coordinates":[9.%d,45.%d]}},{"type":"Feature","properties":{"name":"t%d","n":%d},"geometry":{"type":"Point","coordinates":[8.%d,44.%d]}}]}\n' \
    "$i" "$i" "$i" "$i" "$i" "$i" "$i" "$i" > "$WORK/in/g$i.geojson"
done
ls "$WORK"/in/*.geojson > "$WORK/list.txt"
now() { date +%s.%N; }

cfg="$JOBDIR/qvpbench.cfg"
cat > "$cfg" <<INI
[Main]
Use_file_list=$WORK/list.txt
Dest_ext=shp
Cpu_priority=2
[Places]
Count=1
Type1=local
Folder1=$WORK/eng
Option1=2
INI
t0=$(now); "$ENGINE" 1 "$cfg" "$WORK/eng.log"; t1=$(now)
engine=$(echo "$t1 - $t0" | bc)

t0=$(now)
ls "$WORK"/in/*.geojson | xargs -P "$JOBS" -I{} sh -c 'ogr2ogr -f "ESRI Shapefile" "$2/$(basename "$1" .geojson).shp" "$1"' _ {} "$WORK/ogr"
t1=$(now)
tool=$(echo "$t1 - $t0" | bc)

made=$(ls "$WORK"/eng/*.shp 2>/dev/null | wc -l)
echo "pavengine8: $made of $N shapefiles, $(echo "$N / $engine" | bc -l | cut -c1-6) files/s"
echo "ogr2ogr per file: $(ls "$WORK"/ogr/*.shp | wc -l) of $N, $(echo "$N / $tool" | bc -l | cut -c1-6) files/s"
echo "ratio (engine / ogr2ogr files per second): $(echo "$tool / $engine" | bc -l | cut -c1-5)"
