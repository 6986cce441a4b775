// Process entry of korvo.
int main(int argc, char** argv)
{
    return 0;
}
