// devmode
