"""Reads the engine's description (a JSON file) with Python's own parser and
prints facts of it, one per line, for web_test to compare with what it
expects: the parse proves the text is JSON, the facts that it says what the
programs do."""
import json
import sys

with open(sys.argv[1], encoding="utf-8") as f:
    d = json.load(f)

print("output_folder", d["output_folder"])
for program in d["programs"]:
    for option in program["options"]:
        facts = [program["name"], option["name"], option["kind"], str(option["count"])]
        if "min" in option:
            facts += [str(option["min"]), str(option["max"])]
        if "default" in option:
            facts.append("default=" + option["default"])
        if option["listed"]:
            facts.append("listed")
        print(" ".join(facts))
for port in d["ports"]:
    print("port", port["id"], port["option"], port["name"], port["default"], port["image"])
for order in d["orders"]:
    print("order", order["option"], order["name"])
for fmt in d["formats"]:
    print("format", fmt["name"], ",".join(fmt["extensions"]), fmt["media_type"], fmt["option"],
          fmt["reads"], fmt["writes"], fmt["default"])
print("dungeons", " ".join(d["dungeons"]))
for sheet in d["sheets"]:
    print("sheet", sheet["role"], sheet["name"], sheet["columns"], sheet["rows"], sheet["program"])
