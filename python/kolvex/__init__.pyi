import enum
import os
from typing import Any, Optional, Union

import numpy
from PIL import Image

__version__: str

class Status(enum.IntEnum):
    CONVERTED: int
    INPUT_INCOMPLETE: int
    NOT_MONOCHROME: int
    DAMAGED_HEADER: int
    READ_FAILED: int
    WRITE_FAILED: int
    OUT_OF_MEMORY: int
    STOPPED: int
    INVALID_ARGUMENT: int

class Error(Exception):
    status: Optional[Status]
    exit_code: int
    def __init__(self, message: str, status: Optional[Status], exit_code: int) -> None: ...

class Result:
    image: Optional[bytes]
    status: Optional[Status]
    exit_code: int
    messages: str

_Path = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]

def convert(data: Any, switch: Optional[str] = ..., *, brightness: Optional[int] = ...) -> Result: ...
def convert_file(input: _Path, output: _Path, switch: Optional[str] = ...) -> Result: ...
def levels(bits: Any, width: Optional[int] = ...) -> numpy.ndarray: ...
def undither(image: Image.Image, switch: Optional[str] = ...) -> Image.Image: ...
