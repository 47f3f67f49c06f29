// A small room: a table with a glass on it, lit from the ceiling.
#version 3.7;
global_settings { assumed_gamma 1.0 }
#include "palette.inc"
#include "materials.inc"
#include "furniture.inc"

camera { location <0, 1.6, -4> look_at <0, 0.8, 0> }
light_source { <0, 2.8, 0> color Warm_White }

object { Table_Top texture { Oak } }
object { Glass_Cup translate <0.3, 0.8, 0> }
plane { y, 0 pigment { color Floor_Grey } }
