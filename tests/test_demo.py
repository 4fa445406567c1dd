from Velqor import demo


def test_demo_compiles_schedules_and_checks(capsys):
    demo.main()
    out = capsys.readouterr().out
    assert "input:      16 gates (1 ccx, 3 cx, 1 cz, 3 h, 2 iswap, 1 rx, 2 rz, 2 sx, 1 unitary)" in out
    for field in ("compiled:", "physical qubits selected:", "first mapping", "final mapping", "layers, total duration"):
        assert field in out
    assert "equals the input up to placement" in out and out.count(": ok\n") == 1
    assert "  | finished SQG reduction\n" in out
