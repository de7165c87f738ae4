// A folder that no layer has.
