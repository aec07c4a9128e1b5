"""The stateful fake of the online services the sync code talks to.

Run with tests/support on PYTHONPATH as `python3 -m fake_services`, or as
`python3 tests/support/fake_services/__main__.py`. core.py describes the
start-up line and the control commands. Every module of this package that
defines a class named `Service` is loaded as one service (see core.py and
oauth.py for the shape).
"""
