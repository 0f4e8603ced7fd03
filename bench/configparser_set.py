# configparser_set.py <file> <section> <key> <value>: the read-modify-write a
# python3 user would write with the standard library's configparser.
import configparser
import sys

path, section, key, value = sys.argv[1:5]
config = configparser.ConfigParser(interpolation=None)
config.optionxform = str  # keep the keys' letter case
config.read(path)
if not config.has_section(section):
    config.add_section(section)
config.set(section, key, value)
with open(path, "w") as f:
    config.write(f)
